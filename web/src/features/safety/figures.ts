// The risk page's derived figures: what the stops would book, the room left
// before the daily stop, the strategy budget and breaker, and the distance
// of each position to its stop. The back end enforces; the page explains.
import type { RiskLevel } from "../../bridge/records.gen";
import { riskLevelValues } from "../../bridge/records.gen";
import type { BotDeskStatus, BotKind, OpenPositionView } from "../bots/types";
import type { PositionAtStop } from "../../bridge/records.gen";

export const LEVELS = riskLevelValues;
export type { RiskLevel };

export interface LevelLimits {
  leverage: number;
  positions: number;
  capitalPct: number;
  dailyLossPct: number;
  frPct: number;
  depthPct: number;
}

/** The limits of each level, as the back end enforces them. */
export const LEVEL_LIMITS: Record<RiskLevel, LevelLimits> = {
  cautious: { leverage: 2, positions: 3, capitalPct: 2, dailyLossPct: 2, frPct: 0.05, depthPct: 5 },
  calm: { leverage: 3, positions: 5, capitalPct: 4, dailyLossPct: 4, frPct: 0.05, depthPct: 5 },
  balanced: { leverage: 5, positions: 8, capitalPct: 6, dailyLossPct: 6, frPct: 0.1, depthPct: 10 },
  ambitious: { leverage: 10, positions: 12, capitalPct: 10, dailyLossPct: 10, frPct: 0.1, depthPct: 10 },
  greedy: { leverage: 20, positions: 20, capitalPct: 15, dailyLossPct: 15, frPct: 0.15, depthPct: 20 },
};

export const LEVEL_COLOUR: Record<RiskLevel, string> = {
  cautious: "var(--oe-risk-cautious)",
  calm: "var(--oe-risk-calm)",
  balanced: "var(--oe-risk-balanced)",
  ambitious: "var(--oe-risk-ambitious)",
  greedy: "var(--oe-risk-greedy)",
};

export const isLevel = (v: unknown): v is RiskLevel => typeof v === "string" && (LEVELS as readonly string[]).includes(v);

export type AtStopEntry = PositionAtStop;

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

export const atStopEntries = (s: BotDeskStatus): AtStopEntry[] => (Array.isArray(s.atStop) ? (s.atStop as AtStopEntry[]) : []);

/** What the stop filling would book for a position, or null without an entry. */
export function atStopOf(entries: readonly AtStopEntry[], p: Pick<OpenPositionView, "botKind" | "signalId">): number | null {
  const e = entries.find((x) => x.botKind === p.botKind && x.signalId === p.signalId);
  return e && finite(e.pnlUsdt) ? e.pnlUsdt : null;
}

export interface AtStops {
  sum: number;
  count: number;
  capital: number;
}

export function atStops(s: BotDeskStatus): AtStops {
  const entries = atStopEntries(s);
  let sum = 0;
  let capital = 0;
  for (const p of s.openPositions) {
    sum += atStopOf(entries, p) ?? 0;
    capital += finite(p.capital) ? p.capital : 0;
  }
  return { sum, count: s.openPositions.length, capital };
}

/** The at-stops loss as a share of the balance, in percent; null without a balance. */
export const atStopsPctOfBalance = (sum: number, balance: number) => (balance > 0 ? (Math.max(0, -sum) / balance) * 100 : null);

export interface DailyRoom {
  limit: number;
  used: number;
  left: number;
  /** Every stop hitting would trip the daily stop. */
  wouldTrip: boolean;
}

export function dailyRoom(balance: number, effectivePct: number, today: number, atStopsSum: number): DailyRoom {
  const limit = (balance * effectivePct) / 100;
  const used = Math.max(0, -today);
  const left = Math.max(0, limit + today);
  return { limit, used, left, wouldTrip: atStopsSum < 0 && -atStopsSum >= left };
}

export interface StrategyBudget {
  cap: number | null;
  reserved: number;
  free: number | null;
  breakerUsed: number | null;
  breakerLimit: number | null;
  breakerLeft: number | null;
}

export function strategyBudget(r: Record<string, unknown>): StrategyBudget {
  const n = (v: unknown) => (finite(v) ? v : null);
  const balance = n(r.balance);
  const capPct = n(r.budgetCapPct);
  const reserved = n(r.reservedBudget) ?? 0;
  const cap = balance !== null && capPct !== null ? (balance * capPct) / 100 : null;
  const peak = n(r.peakPnlQuote);
  const pnl = n(r.pnlQuote);
  const budget = n(r.breakerBudget);
  const dd = n(r.portfolioDdPct);
  const breakerUsed = peak !== null && pnl !== null ? Math.max(0, peak - pnl) : null;
  const breakerLimit = budget !== null && dd !== null ? (budget * dd) / 100 : null;
  return {
    cap,
    reserved,
    free: cap === null ? null : Math.max(0, cap - reserved),
    breakerUsed,
    breakerLimit,
    breakerLeft: breakerLimit === null ? null : Math.max(0, breakerLimit - (breakerUsed ?? 0)),
  };
}

/** Percent from the price to the stop, positive while the stop is on the losing side. */
export function stopDistance(direction: "long" | "short", price: number | null | undefined, stop: number | null | undefined): number | null {
  if (!finite(price) || !finite(stop) || price <= 0 || stop <= 0) return null;
  return direction === "short" ? ((stop - price) / price) * 100 : ((price - stop) / price) * 100;
}

/** Open positions by their at-stop result, the largest loss first; a position without one counts as 0. */
export function byAtStop<P extends Pick<OpenPositionView, "botKind" | "signalId">>(positions: readonly P[], entries: readonly AtStopEntry[]): P[] {
  return [...positions].sort((a, b) => (atStopOf(entries, a) ?? 0) - (atStopOf(entries, b) ?? 0));
}

/** Live signal kinds plus live-mirrored strategy bots. */
export function liveBotCount(s: BotDeskStatus, mirrored: number): number {
  const kinds: BotKind[] = ["futures", "spot", "pump", "tradingview", "pine"];
  return kinds.filter((k) => s[k]?.mode === "live").length + mirrored;
}
