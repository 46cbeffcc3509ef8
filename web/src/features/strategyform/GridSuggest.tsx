// The grid suggestion: a range and grid count from recent volatility, with the
// current and the suggested settings replayed over the last 30 days.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { historyFailureText } from "./texts";
import * as gen from "../../bridge/commands.gen";
import { rawErrorText } from "../../bridge/errors";
import { formatNumber, formatPrice, withPercent } from "../../lib/format";
import { Button } from "../../ui/Button";
import { FactsList, type FactRow } from "../../ui/Panel";
import type { FormConfig } from "./types";
import type { BacktestBrief as ReplaySummary, GridSuggestDto as GridSuggestion } from "../../bridge/records.gen";

export type { BacktestBrief as ReplaySummary, GridSuggestDto as GridSuggestion } from "../../bridge/records.gen";

type T = (key: string, values?: Record<string, unknown>) => string;

/** The config with the suggestion applied: grid configs only. */
export function applySuggestion(c: FormConfig, s: GridSuggestion["suggestion"]): FormConfig {
  if (c.params.kind !== "grid") return c;
  return { ...c, params: { ...c.params, range: { type: "relative", lowerPct: s.lowerPct, upperPct: s.upperPct }, nGrids: s.nGrids, spacing: "geom" } };
}

const upTo = (v: number, d: number) => formatNumber(v, { maximumFractionDigits: d });
const utcDay = (ms: number) => new Date(ms).toISOString().slice(0, 10);

export function summaryLine(t: T, s: ReplaySummary): string {
  const pnl = withPercent(`${s.totalPnlPct >= 0 ? "+" : ""}${upTo(s.totalPnlPct, 2)}`);
  let line = t("strategy.suggest.summary", { dd: withPercent(upTo(s.maxDrawdownPct, 2)), pnl, count: s.gridClosingFills ?? 0 });
  if (s.liquidations > 0) line += ` · ${t("strategy.suggest.liquidations", { count: s.liquidations })}`;
  return line;
}

export function suggestionFacts(t: T, r: GridSuggestion): FactRow[] {
  const s = r.suggestion;
  const range = `${withPercent(`−${upTo(s.lowerPct, 1)}`)} / ${withPercent(`+${upTo(s.upperPct, 1)}`)} · ${formatPrice(s.price * (1 - s.lowerPct / 100))} – ${formatPrice(s.price * (1 + s.upperPct / 100))}`;
  const notReplayed = t("strategy.suggest.notReplayed");
  return [
    { label: t("strategy.suggest.range"), value: range, info: t("strategy.suggest.rangeInfo", { low: formatPrice(s.windowLow), high: formatPrice(s.windowHigh), atr: withPercent(upTo(s.atrDayPct, 2)) }) },
    { label: t("strategy.suggest.grids"), value: t("strategy.suggest.gridsValue", { count: s.nGrids, step: withPercent(upTo(s.stepPct, 3)), net: withPercent(upTo(s.netPerGridPct, 3)) }), info: t("strategy.suggest.gridsInfo", { atr: withPercent(upTo(s.atrHourPct, 3)) }) },
    { label: t("strategy.suggest.current"), value: r.current ? summaryLine(t, r.current) : notReplayed, tone: r.current ? undefined : "muted" },
    {
      label: t("strategy.suggest.suggested"),
      value: r.suggested ? summaryLine(t, r.suggested) : r.suggestedError ? historyFailureText(t, r.suggestedError) : notReplayed,
      tone: r.suggested ? undefined : "warn",
    },
  ];
}

export function GridSuggestBlock({ cfg, disabled, onApply }: { cfg: FormConfig; disabled: boolean; onApply: (c: FormConfig) => void }) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);
  const [kept, setKept] = useState<{ result: GridSuggestion; asked: string; applied: string } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const now = JSON.stringify(cfg);
  const ask = async () => {
    setBusy(true);
    setError(null);
    const asked = now;
    try {
      const result = await gen.gridSuggest({ config: cfg });
      setKept({ result, asked, applied: JSON.stringify(applySuggestion(cfg, result.suggestion)) });
    } catch (err) {
      setKept(null);
      setError(historyFailureText(t, rawErrorText(err, "historyNotAvailable") || "historyNotAvailable"));
    } finally {
      setBusy(false);
    }
  };
  const shown = kept && (now === kept.asked || now === kept.applied) ? kept : null;
  const applied = shown !== null && now === shown.applied;
  return (
    <div className="oe-suggest">
      <p>
        <Button type="button" size="sm" variant="secondary" disabled={disabled || busy} disabledReason={busy ? t("strategy.suggest.busy") : undefined} onClick={() => void ask()}>
          {busy ? t("strategy.suggest.busy") : t("strategy.suggest.ask")}
        </Button>{" "}
        <span className="oe-muted">{t("strategy.suggest.note")}</span>
      </p>
      {error ? <p data-tone="error">{error}</p> : null}
      {shown ? (
        <>
          <FactsList rows={suggestionFacts(t, shown.result)} />
          <p className="oe-muted">
            {t("strategy.suggest.window", { from: utcDay(shown.result.startMs), to: utcDay(shown.result.endMs), count: shown.result.bars, source: shown.result.source || "Mervelo" })}
          </p>
          <Button
            type="button"
            size="sm"
            disabled={disabled || applied}
            disabledReason={applied ? t("strategy.suggest.applied") : undefined}
            onClick={() => onApply(applySuggestion(cfg, shown.result.suggestion))}
          >
            {applied ? t("strategy.suggest.applied") : t("strategy.suggest.apply")}
          </Button>
        </>
      ) : null}
    </div>
  );
}
