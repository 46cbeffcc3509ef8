// The built-in strategy presets read for the pages: names, verdict groups,
// which ones are proven, how one becomes a bot's settings, and the ghost track.
import { hasKey, t as translate } from "../../i18n";
import { formatDate, formatDateTime } from "../../lib/format";
import { pathWithQuery } from "../../router/routes";
import { type FormConfig, canonical } from "../strategyform";
import type { PresetView, PresetsLive, SplitResult as PresetSplit, Universe as PresetUniverse } from "../../bridge/records.gen";

export type {
  HistoricalSimulation as PresetHistory,
  LiveTemplate as GhostTemplate,
  PresetView,
  PresetsLive,
  SplitResult as PresetSplit,
  Universe as PresetUniverse,
} from "../../bridge/records.gen";

type T = (key: string, values?: Record<string, unknown>) => string;

export const PROVEN = ["dca_long_classic", "dca_long_safe"] as const;

export const presetKind = (p: PresetView): "dca" | "grid" => (p.config.params.kind === "grid" ? "grid" : "dca");

export function presetDisplayName(p: Pick<PresetView, "id" | "config">, t: T = translate): string {
  const key = `strategy.preset.names.${p.id}`;
  return hasKey(key) ? t(key) : p.config.name;
}

/** A preset named by its id alone (a bot's or a run's link): its display name, the id when this build has none. */
export function presetNameOf(id: string, t: T = translate): string {
  const key = `strategy.preset.names.${id}`;
  return hasKey(key) ? t(key) : id;
}

export function presetUniverseText(u: PresetUniverse, t: T = translate): string {
  const ranked = (u.rankFrom ?? 1) > 1;
  const key = `strategy.preset.universe.${u.rule}${ranked ? "Ranked" : ""}`;
  if (!hasKey(key)) return u.rule;
  // The plain list agrees with its size, the ranked one with its days.
  return t(key, { count: (ranked ? u.volumeWindowDays : u.topN) ?? NaN, n: u.topN, from: u.rankFrom, days: u.volumeWindowDays });
}

export const testSplit = (p: PresetView): PresetSplit | null => p.history?.splits?.find((s) => s.split === "test") ?? null;

const num = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

export function worstBotDrawdown(p: PresetView): number | null {
  const h = p.history ?? {};
  if (num(h.testWorstBotDrawdownPct)) return h.testWorstBotDrawdownPct;
  if (num(h.monthEnd?.worstBotDrawdownPct)) return h.monthEnd!.worstBotDrawdownPct;
  return null;
}

export type VerdictGroup = "passed" | "review" | "failed";

export function verdictGroup(p: PresetView): VerdictGroup {
  if (p.verdict === "failed") return "failed";
  if (p.verdict === "underReview" || p.history?.recheck) return "review";
  return "passed";
}

export function verdictPill(p: PresetView): { status: "underReview" | "ok" | "error"; labelKey: string } {
  if (verdictGroup(p) === "review") return { status: "underReview", labelKey: "strategy.preset.verdict.review" };
  if (p.verdict === "presetReady") return { status: "ok", labelKey: "strategy.preset.verdict.passed" };
  return { status: "error", labelKey: "strategy.preset.verdict.failed" };
}

export const presetEvidence = (p: PresetView): "proven" | "experimental" =>
  (PROVEN as readonly string[]).includes(p.id) && p.verdict === "presetReady" ? "proven" : "experimental";

const orderKey = (p: PresetView) => (presetEvidence(p) === "proven" ? (PROVEN as readonly string[]).indexOf(p.id) : 2);

/** Proven presets first in the proven order; the rest keep their stored order. */
export const sortByEvidence = (list: readonly PresetView[]): PresetView[] =>
  list
    .map((p, i) => ({ p, i }))
    .sort((a, b) => orderKey(a.p) - orderKey(b.p) || a.i - b.i)
    .map((x) => x.p);

export function recommended(list: readonly PresetView[], kind?: "dca" | "grid"): PresetView | null {
  return sortByEvidence(list).find((p) => presetEvidence(p) === "proven" && (!kind || presetKind(p) === kind)) ?? null;
}

export function failReasonTexts(p: PresetView, t: T = translate): string[] {
  return (p.failReasons ?? []).map((c) => (hasKey(`strategy.preset.reason.${c}`) ? t(`strategy.preset.reason.${c}`) : c));
}

export function situationText(p: PresetView, t: T = translate): string {
  const key = `strategy.preset.situation.${p.situation}`;
  return hasKey(key) ? t(key) : p.situation;
}

export function noteText(p: PresetView, t: T = translate): string | null {
  if (!p.note) return null;
  const key = `strategy.preset.note.${p.note}`;
  if (!hasKey(key)) return null;
  const text = t(key);
  return text ? text : null;
}

/** A preset as a bot's settings; throws the text of a refusal. */
export function presetToConfig(p: PresetView, kind: "dca" | "grid", symbol: string | null, t: T = translate): FormConfig {
  if (presetKind(p) !== kind) throw t("strategy.form.presetKind", { id: p.id });
  const config = structuredClone(p.config);
  if (p.universe?.rule === "btcOnly") {
    if (symbol && symbol !== "BTCUSDT") throw t("strategy.form.presetPairOnly", { id: p.id, symbol });
    return { ...config, symbol: "BTCUSDT", presetId: p.id };
  }
  return { ...config, symbol: symbol || config.symbol || "BTCUSDT", presetId: p.id };
}

export const customizePath = (p: PresetView, symbol: string | null) => pathWithQuery(`/bots/${presetKind(p)}/new`, { preset: p.id, symbol });

// ---- The ghost track ----

export const rankingReady = (g: PresetsLive) => g.days >= g.minDaysForRanking;

export function ghostDates(g: PresetsLive, locale?: string): { since: string; updated: string } {
  const since = new Date(g.t0);
  const updated = new Date(g.updatedAt);
  return {
    since: formatDate(since.getTime(), locale, { utc: true, year: false }),
    updated: formatDateTime(updated.getTime(), locale, { year: false }),
  };
}

export function ghostLine(t: T, g: PresetsLive | null, failed: boolean, locale?: string): string | null {
  if (failed) return t("strategy.preset.live.unavailable");
  if (!g) return null;
  const { since, updated } = ghostDates(g, locale);
  const days = Math.floor(g.days);
  return rankingReady(g) ? t("strategy.preset.live.lineRanked", { since, count: days, updated }) : t("strategy.preset.live.lineEarly", { since, days, min: g.minDaysForRanking, updated });
}

/** Whether a preset's settings are still the ones its study describes (name and budget aside). */
/**
 * How a config stands to its preset: its very settings ("same"), the same
 * with fewer safety orders or grid intervals, as a fit to a smaller budget
 * leaves it ("fewer": still made from the preset, and the bot keeps its
 * link), or changed.
 */
export function presetRelation(c: FormConfig, p: PresetView): "same" | "fewer" | "changed" {
  if (matchesPreset(c, p)) return "same";
  const count = (x: FormConfig) => (x.params.kind === "dca" ? x.params.maxSo : x.params.kind === "grid" ? x.params.nGrids : null);
  const mine = count(c);
  const theirs = count(p.config);
  if (mine === null || theirs === null || !(mine < theirs)) return "changed";
  const lifted = { ...c, params: { ...c.params, ...(c.params.kind === "dca" ? { maxSo: theirs } : { nGrids: theirs }) } } as FormConfig;
  return matchesPreset(lifted, p) ? "fewer" : "changed";
}

/** The bot is saved with its preset's id: the preset's settings, or them with fewer orders. */
export const keepsPreset = (c: FormConfig, p: PresetView): boolean => presetRelation(c, p) !== "changed";

export function matchesPreset(c: FormConfig, p: PresetView): boolean {
  const pick = (x: FormConfig) => ({
    params: x.params,
    market: x.market,
    side: x.side,
    leverage: x.leverage,
    maxDrawdownPct: x.maxDrawdownPct ?? null,
    pauseOnBtcBreak: !!x.pauseOnBtcBreak,
    pauseInBtcDowntrend: !!x.pauseInBtcDowntrend,
    portfolioBreaker: !!x.portfolioBreaker,
    start: x.start,
    restart: x.restart,
  });
  if (canonical(pick(c)) !== canonical(pick(p.config))) return false;
  return p.universe?.rule !== "btcOnly" || c.symbol === "BTCUSDT";
}
