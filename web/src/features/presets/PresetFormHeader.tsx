// What the strategy form says of where its settings come from: a preset whose
// study still describes them, a changed preset, or custom settings.
import { useTranslation } from "react-i18next";
import { formatSignedPercent } from "../../lib/format";
import { Link } from "../../router/hooks";
import type { FormConfig } from "../strategyform";
import { failReasonTexts, noteText, presetRelation, presetDisplayName, presetEvidence, presetKind, presetUniverseText, type PresetsLive, type PresetView } from "./logic";
import { PresetEvidenceTag } from "./PresetPieces";

type T = (key: string, values?: Record<string, unknown>) => string;

export function presetBanner(t: T, config: FormConfig, p: PresetView, ghost: PresetsLive | null): { text: string; warn: boolean } {
  const id = presetDisplayName(p, t);
  const relation = presetRelation(config, p);
  if (relation === "changed") return { text: t("strategy.form.preset.changed", { id }), warn: true };
  if (relation === "fewer") {
    const dca = config.params.kind === "dca";
    const from = dca ? (p.config.params as { maxSo: number }).maxSo : (p.config.params as { nGrids: number }).nGrids;
    const to = dca ? (config.params as { maxSo: number }).maxSo : (config.params as { nGrids: number }).nGrids;
    return { text: t(dca ? "strategy.form.preset.fewerDca" : "strategy.form.preset.fewerGrid", { id, from, count: to }), warn: true };
  }
  const universe = presetUniverseText(p.universe, t);
  if (p.universe?.rule === "btcOnly") return { text: t("strategy.form.preset.btc", { id, universe }), warn: false };
  const entry = ghost?.templates.find((x) => x.id === p.id);
  const symbols = entry?.symbols ?? [];
  if (symbols.length === 0) return { text: t("strategy.form.preset.unknownList", { id, universe }), warn: false };
  const list = symbols.map((s) => s.replace(/USDT$/, "")).join(", ");
  const month = entry?.universeMonth ?? "";
  if (symbols.includes(config.symbol)) return { text: t("strategy.form.preset.onList", { id, symbol: config.symbol, month, list }), warn: false };
  let text = t("strategy.form.preset.offList", { id, symbol: config.symbol, month, list });
  const w = p.wideUniverse;
  if (w)
    text += ` ${t("strategy.form.preset.wide", {
      count: w.topN,
      train: formatSignedPercent(w.trainMeanPct),
      valid: formatSignedPercent(w.validMeanPct),
      test: formatSignedPercent(w.testMeanPct),
      dd: formatSignedPercent(w.worstBotDrawdownPct, 1),
    })}`;
  return { text, warn: true };
}

/** The custom-settings line of a new bot: the proven templates of its kind, or how many there are. */
export function customLine(t: T, kind: "dca" | "grid", presets: readonly PresetView[] | null): string {
  const base = t("strategyForm.custom");
  if (!presets) return base;
  const mine = presets.filter((p) => presetKind(p) === kind);
  const proven = mine.filter((p) => presetEvidence(p) === "proven");
  if (proven.length) return `${base} ${t("strategy.form.custom.review", { names: proven.map((p) => `${presetDisplayName(p, t)} (${presetUniverseText(p.universe, t)})`).join(", ") })}`;
  return `${base} ${t(kind === "dca" ? "strategy.form.custom.noneDca" : "strategy.form.custom.noneGrid", { count: mine.length })}`;
}

export function PresetFormHeader({ config, kind, preset, presets, ghost, isNew }: { config: FormConfig; kind: "dca" | "grid"; preset: PresetView | null; presets: readonly PresetView[] | null; ghost: PresetsLive | null; isNew: boolean }) {
  const { t } = useTranslation();
  if (!preset)
    return isNew ? (
      <p className="oe-sform__custom">
        {customLine(t, kind, presets)} <Link to={`/presets?type=${kind}`}>{t("strategyForm.presetsLink")}</Link>
      </p>
    ) : null;
  const b = presetBanner(t, config, preset, ghost);
  const note = noteText(preset, t);
  return (
    <>
      <p className="oe-sform__custom">
        <PresetEvidenceTag preset={preset} /> {note}
      </p>
      <div className="oe-banner" data-tone={b.warn ? "warn" : "info"} role="note">
        {b.text}
      </div>
      {preset.verdict === "failed" ? (
        <div className="oe-banner" data-tone="danger" role="note">
          {t("strategy.form.preset.failed", { reasons: failReasonTexts(preset, t).join(", ") })}
        </div>
      ) : null}
    </>
  );
}
