// The history page's selection: filters read from the address, the range
// start, the option counts and the figures of the right pane. Pure, so that
// every figure on the page follows the same selection.
import { withPercent } from "../../lib/format";
import { DAY_MS, tradeStreaks, utcDayStart, type Streaks } from "../../data/trades/stats";
import type { TradeRecord } from "../../data/trades/types";

export const HISTORY_LIMIT = 10_000;
export const RANGES = ["today", "7d", "30d", "90d"] as const;
export type HistoryRange = (typeof RANGES)[number];
export const SIDES = ["long", "short"] as const;

export interface HistoryQuery {
  q: string;
  kinds: string[];
  sides: string[];
  exits: string[];
  range: HistoryRange | null;
}

const listOf = (raw: string | null): string[] => [...new Set((raw ?? "").split(",").map((s) => s.trim()).filter(Boolean))];

export function readHistoryQuery(query: URLSearchParams): HistoryQuery {
  const range = query.get("range");
  return {
    q: (query.get("q") ?? "").trim(),
    kinds: listOf(query.get("kind")),
    sides: listOf(query.get("side")).filter((s) => (SIDES as readonly string[]).includes(s)),
    exits: listOf(query.get("exit")),
    range: (RANGES as readonly string[]).includes(range ?? "") ? (range as HistoryRange) : null,
  };
}

export const anyFilter = (f: HistoryQuery) => f.q !== "" || f.kinds.length > 0 || f.sides.length > 0 || f.exits.length > 0 || f.range !== null;

/** 00:00 UTC of the first day of the range, which holds n UTC days including today; null without a range. */
export function rangeStart(range: HistoryRange | null, now: number): number | null {
  if (range === null) return null;
  const days = range === "today" ? 1 : Number.parseInt(range, 10);
  return utcDayStart(now) - (days - 1) * DAY_MS;
}

export const symbolMatches = (q: string, symbol: string) => !q || symbol.toLowerCase().includes(q.trim().toLowerCase());

export function filterTrades<T extends Pick<TradeRecord, "symbol" | "botKind" | "direction" | "exitReason" | "closedAt">>(
  trades: readonly T[],
  f: HistoryQuery,
  now: number,
): T[] {
  const start = rangeStart(f.range, now);
  return trades.filter(
    (t) =>
      symbolMatches(f.q, t.symbol) &&
      (f.kinds.length === 0 || f.kinds.includes(t.botKind)) &&
      (f.sides.length === 0 || f.sides.includes(t.direction)) &&
      (f.exits.length === 0 || f.exits.includes(t.exitReason)) &&
      (start === null || t.closedAt >= start),
  );
}

/** The values present with their counts, most frequent first. */
export function optionCounts(values: readonly string[]): { value: string; count: number }[] {
  const counts = new Map<string, number>();
  for (const v of values) if (v) counts.set(v, (counts.get(v) ?? 0) + 1);
  return [...counts.entries()].map(([value, count]) => ({ value, count })).sort((a, b) => b.count - a.count);
}

export interface SelectionFacts {
  first: number | null;
  last: number | null;
  longs: number;
  shorts: number;
  gains: number;
  losses: number;
}

export function selectionFacts(trades: readonly Pick<TradeRecord, "closedAt" | "direction" | "pnlQuote">[]): SelectionFacts {
  let first: number | null = null;
  let last: number | null = null;
  let shorts = 0;
  let gains = 0;
  let losses = 0;
  for (const t of trades) {
    first = first === null ? t.closedAt : Math.min(first, t.closedAt);
    last = last === null ? t.closedAt : Math.max(last, t.closedAt);
    if (t.direction === "short") shorts += 1;
    if (t.pnlQuote > 0) gains += 1;
    else if (t.pnlQuote < 0) losses += 1;
  }
  return { first, last, longs: trades.length - shorts, shorts, gains, losses };
}

export const streaksOf = (trades: readonly TradeRecord[]): Streaks => tradeStreaks(trades);

/** A take-profit target's name: "TP1" when missing, "custom:<pct>" as the custom label, else upper-cased. */
export function tpName(target: unknown, customLabel: string): string {
  if (typeof target !== "string" || target.trim() === "") return "TP1";
  if (target.startsWith("custom:")) return `${customLabel} ${withPercent(`+${target.slice("custom:".length)}`)}`;
  return target.toUpperCase();
}

/** What funding did to a trade: the negated charge (0 stays 0), or null without a figure. */
export function fundingEffect(t: Pick<TradeRecord, "fundingPct">): number | null {
  const f = t.fundingPct;
  if (typeof f !== "number" || !Number.isFinite(f)) return null;
  return f === 0 ? 0 : -f;
}

export const hasFundingInfo = (t: Pick<TradeRecord, "fundingPct" | "fundingMissing">) =>
  t.fundingMissing === true || (typeof t.fundingPct === "number" && Number.isFinite(t.fundingPct));

// Chart geometry in a 100 × 100 box.

export interface LinePlot {
  points: { x: number; y: number }[];
  zeroY: number;
  low: number;
  high: number;
  up: boolean;
}

export function linePlot(curve: readonly { ts: number; value: number }[]): LinePlot | null {
  if (curve.length < 2) return null;
  const t0 = curve[0].ts;
  const span = curve[curve.length - 1].ts - t0 || 1;
  const low = Math.min(0, ...curve.map((p) => p.value));
  const high = Math.max(0, ...curve.map((p) => p.value));
  const vSpan = high - low || 1;
  const y = (v: number) => 100 - ((v - low) / vSpan) * 100;
  return {
    points: curve.map((p) => ({ x: ((p.ts - t0) / span) * 100, y: y(p.value) })),
    zeroY: y(0),
    low,
    high,
    up: curve[curve.length - 1].value >= 0,
  };
}

export const DAILY_BARS = 120;

export interface DailyBar {
  day: number;
  net: number;
  trades: number;
  /** Height in percent of the plot; 0 for a day without net. */
  height: number;
}

export function dailyBars(daily: readonly { day: number; net: number; trades: number }[]): { bars: DailyBar[]; cut: boolean } {
  const shown = daily.slice(-DAILY_BARS);
  const largest = Math.max(0, ...shown.map((d) => Math.abs(d.net))) || 1;
  return {
    bars: shown.map((d) => ({ ...d, height: d.net === 0 ? 0 : Math.max(4, (Math.abs(d.net) / largest) * 50) })),
    cut: daily.length > DAILY_BARS,
  };
}
