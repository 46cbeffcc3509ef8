// The backtest page's arithmetic: the window, the held-aside size, the cost
// note of short intervals, run tokens, the data labels of a run, and the one
// run store that outlives the page.
import { useSyncExternalStore } from "react";
import { formatNumber, withPercent } from "../../lib/format";
import type { MetaItem } from "../../ui/MetaLine";
import type { BacktestData as RunData, MultiStartDto as MultiStart } from "../../bridge/records.gen";

type T = (key: string, values?: Record<string, unknown>) => string;

export const DAY = 86_400_000;
export const INTERVALS = ["15m", "1h", "4h", "1d"] as const;
export type Interval = (typeof INTERVALS)[number];
export const BAR_MS: Record<string, number> = { "15m": 900_000, "1h": 3_600_000, "4h": 14_400_000, "1d": DAY };
export const WINDOWS = { "30d": 30, "90d": 90, "180d": 180, "1y": 365, "2y": 730, custom: 0 } as const;
export type WindowChoice = keyof typeof WINDOWS;
export const STARTS = [4, 8, 12, 16] as const;
export const HOLDOUTS = ["off", 10, 25, 50] as const;
export const MAX_RUNS = 50;

export const ymd = (ms: number) => new Date(ms).toISOString().slice(0, 10);
const parseDay = (s: string): number | null => {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(s);
  if (!m) return null;
  const ms = Date.UTC(+m[1], +m[2] - 1, +m[3]);
  return Number.isFinite(ms) ? ms : null;
};

/** The run's window; null when it does not end after it starts. */
export function runWindow(choice: WindowChoice, from: string, to: string, now: number): { startMs: number; endMs: number } | null {
  if (choice !== "custom") return { startMs: now - WINDOWS[choice] * DAY, endMs: now };
  const a = parseDay(from);
  const b = parseDay(to);
  if (a === null || b === null) return null;
  const end = Math.min(now, b + DAY);
  return end > a ? { startMs: a, endMs: end } : null;
}

/** The window widened to whole UTC days, for the budget floor at its prices. */
export const dayAligned = (w: { startMs: number; endMs: number }) => ({ startMs: Math.floor(w.startMs / DAY) * DAY, endMs: Math.ceil(w.endMs / DAY) * DAY });

/** The held-aside percentage sent with a run, or null (with `short` when the window cannot hold both parts). */
export function holdout(lengthMs: number, interval: string, pct: number | "off"): { pct: number | null; short: boolean } {
  if (pct === "off") return { pct: null, short: false };
  const bar = BAR_MS[interval] ?? 0;
  if (!(lengthMs > 0) || !(bar > 0) || pct < 10 || pct > 50) return { pct: null, short: false };
  const bars = Math.floor(lengthMs / bar);
  const held = Math.round((bars * pct) / 100);
  return bars - held >= 24 && held >= 24 ? { pct, short: false } : { pct: null, short: true };
}

const RATES: Record<string, number> = { "15m": 68.6, "30m": 63.3 };
export function costNote(t: T, interval: string): string | null {
  const rate = RATES[interval];
  if (rate === undefined) return null;
  const f = (v: number) => withPercent(formatNumber(v, { minimumFractionDigits: 1, maximumFractionDigits: 2 }));
  return t("backtest.hint.cost", { tf: interval, rate: f(rate), cost: f(0.12) });
}

export function runToken(): string {
  const c = (globalThis as { crypto?: { randomUUID?: () => string } }).crypto;
  if (c?.randomUUID) return `rt-${c.randomUUID()}`;
  let tail = "";
  for (let i = 0; i < 10; i++) tail += Math.floor(Math.random() * 36).toString(36);
  return `rt-${Date.now().toString(36)}-${tail}`;
}

export type { BacktestData as RunData } from "../../bridge/records.gen";

export const COST_MODEL_DATE = "2026-12-08";

export function backtestDataLabels(t: T, data: RunData, market: string, symbol: string): MetaItem[] {
  const out: MetaItem[] = [];
  if ((data.costModel ?? 0) >= 2) out.push({ key: "cost", text: t("backtest.data.costModel", { date: COST_MODEL_DATE }) });
  else out.push({ key: "cost", text: t("backtest.data.oldCostModel", { date: COST_MODEL_DATE }), warn: true });
  if (market === "futures") {
    if (data.fundingIncluded) {
      if ((data.fundingMissingBars ?? 0) > 0) out.push({ key: "funding", text: t("backtest.data.fundingMissing", { count: data.fundingMissingBars }), warn: true });
      else out.push({ key: "funding", text: t("backtest.data.funding") });
    } else out.push({ key: "funding", text: t("backtest.data.noFunding"), warn: true });
  }
  if (data.minOrderSource === "symbol" && typeof data.minOrderUsdt === "number") out.push({ key: "min", text: t("backtest.data.minOrder", { value: formatNumber(data.minOrderUsdt, { maximumFractionDigits: 2 }), symbol }) });
  else if (data.minOrderSource === "fallback") out.push({ key: "min", text: t("backtest.data.minFallback", { symbol }), warn: true });
  return out;
}

export function triedLine(t: T, n: number | null | undefined): string | null {
  if (n === 1) return t("backtest.tried.one");
  if (typeof n === "number" && n > 1) return t("backtest.tried.many", { count: n });
  return null;
}

// ---- Records ----

export type {
  BacktestCycle as RunCycle,
  BacktestResult as RunResult,
  BacktestRun as StoredRun,
  BacktestRunSummary as RunEntry,
  MultiStartDto as MultiStart,
} from "../../bridge/records.gen";

// ---- The run store ----

export interface Progress {
  runToken: string;
  done: number;
  total: number;
}

interface RunState {
  flight: { token: string; progress: Progress | null } | null;
  error: string | null;
  finished: number;
  multi: MultiStart | null;
  mounted: number;
}

let state: RunState = { flight: null, error: null, finished: 0, multi: null, mounted: 0 };
const listeners = new Set<() => void>();
const set = (next: RunState) => {
  state = next;
  for (const l of [...listeners]) l();
};

export const backtestRunStore = {
  get: () => state,
  subscribe(l: () => void) {
    listeners.add(l);
    return () => listeners.delete(l);
  },
  begin(token: string): boolean {
    if (state.flight) return false;
    set({ ...state, flight: { token, progress: null }, error: null });
    return true;
  },
  progress(token: string, p: Progress) {
    if (!state.flight || state.flight.token !== token || p?.runToken !== token) return;
    set({ ...state, flight: { token, progress: p } });
  },
  end(token: string, error: string | null, multi?: MultiStart | null) {
    if (!state.flight || state.flight.token !== token) return;
    set({ ...state, flight: null, error, finished: state.finished + 1, multi: multi ?? state.multi });
  },
  clearMulti() {
    set({ ...state, multi: null });
  },
  mount(): () => void {
    set({ ...state, mounted: state.mounted + 1 });
    return () => set({ ...state, mounted: state.mounted - 1 });
  },
  /** For tests. */
  reset() {
    set({ flight: null, error: null, finished: 0, multi: null, mounted: 0 });
  },
};

export const useRunStore = () => useSyncExternalStore(backtestRunStore.subscribe, backtestRunStore.get);

// ---- The start strip ----

export function stripX(values: readonly number[]): { x: (v: number) => number; lo: number; hi: number } {
  const lo = Math.min(0, ...values);
  const hi = Math.max(0, ...values);
  const span = hi - lo || 1;
  return { x: (v) => 4 + ((v - lo) / span) * 92, lo, hi };
}

export const stripDelay = (count: number) => (count <= 1 ? 0 : Math.min(40, Math.floor(700 / count)));
