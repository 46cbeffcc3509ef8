// The dashboard's figures, from the workspace stores only.
import type { BotDeskStatus, OpenPositionView, PositionMark } from "../../data/bots/types";
import type { StrategyBotView, StrategyPnl } from "../../data/strategy/types";
import type { PnlStats } from "../../data/trades/types";

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const markKey = (botKind: string, signalId: string) => `${botKind}\u0000${signalId}`;

export function marksByPosition(status: BotDeskStatus): Map<string, PositionMark> {
  return new Map((status.marks ?? []).map((m) => [markKey(m.botKind, m.signalId), m]));
}
export const markOf = (marks: ReadonlyMap<string, PositionMark>, p: OpenPositionView) => marks.get(markKey(p.botKind, p.signalId)) ?? null;

export type OpenPnlKpi =
  | { kind: "loading" }
  | { kind: "none" }
  | { kind: "priced"; value: number; signal: number; strategy: number }
  | { kind: "partial"; priced: number; open: number };

/** Paper positions and the cycles of bots not mirrored live; live money is not counted here. */
export function openPnlKpi(
  loaded: boolean,
  status: BotDeskStatus,
  bots: readonly StrategyBotView[] | null,
  liveIds: ReadonlySet<string>,
): OpenPnlKpi {
  if (!loaded || bots === null) return { kind: "loading" };
  const paper = status.openPositions.filter((p) => !p.live);
  const cycles = bots.filter((b) => b.openCycle && !liveIds.has(b.id));
  if (paper.length === 0 && cycles.length === 0) return { kind: "none" };
  const marks = marksByPosition(status);
  let signal = 0;
  let priced = 0;
  for (const p of paper) {
    const m = markOf(marks, p);
    if (m && finite(m.pnlUsdt)) {
      signal += m.pnlUsdt;
      priced += 1;
    }
  }
  if (priced < paper.length) return { kind: "partial", priced, open: paper.length };
  const strategy = cycles.reduce((s, b) => s + (finite(b.openCycle?.unrealizedQuote) ? b.openCycle!.unrealizedQuote : 0), 0);
  return { kind: "priced", value: signal + strategy, signal, strategy };
}

export interface RealizedKpi {
  /** Null while the statistics are not in. */
  loaded: boolean;
  value: number | null;
  signal: number;
  strategy: number;
  /** Strategy cycles are part of the figure. */
  withStrategy: boolean;
  trades: number;
}

/** Realized today or all time; the strategy totals count only for paper figures (not split, or the simulated scope). */
export function realizedKpi(
  stats: PnlStats | null,
  strategyPnl: StrategyPnl | null,
  split: boolean,
  scope: "simulated" | "real",
  which: "today" | "all",
): RealizedKpi {
  if (!stats) return { loaded: false, value: null, signal: 0, strategy: 0, withStrategy: false, trades: 0 };
  const totals = !split || scope === "simulated" ? strategyPnl?.totals : null;
  const cycles = totals && finite(totals.cycles) ? totals.cycles : 0;
  const signal = finite(which === "today" ? stats.todayPnlQuote : stats.netPnlQuote) ? (which === "today" ? stats.todayPnlQuote : stats.netPnlQuote) : 0;
  const strategyRaw = totals ? (which === "today" ? totals.todayQuote : totals.netQuote) : 0;
  const strategy = cycles > 0 && finite(strategyRaw) ? strategyRaw : 0;
  const has = stats.totalTrades > 0 || cycles > 0;
  return { loaded: true, value: has ? signal + strategy : null, signal, strategy, withStrategy: cycles > 0, trades: stats.totalTrades };
}

/** The daily-stop limit in USDT (positive) and how much of it today's losses used (0 to 1 and beyond). */
export function dailyLoss(balance: number | null | undefined, pct: number | null | undefined, today: number | null | undefined): { limit: number; used: number } | null {
  if (!finite(balance) || !finite(pct)) return null;
  const limit = (balance * pct) / 100;
  const t = finite(today) ? today : 0;
  const used = limit > 0 && t < 0 ? -t / limit : 0;
  return { limit, used };
}

/** The paper positions of the table: worst mark first, positions without a mark last, at most `max`. */
export function worstFirst(status: BotDeskStatus, max = 8): { rows: OpenPositionView[]; more: number } {
  const marks = marksByPosition(status);
  const paper = status.openPositions.filter((p) => !p.live);
  const pnl = (p: OpenPositionView) => {
    const m = markOf(marks, p);
    return m && finite(m.pnlUsdt) ? m.pnlUsdt : Number.POSITIVE_INFINITY;
  };
  const sorted = [...paper].sort((a, b) => pnl(a) - pnl(b));
  return { rows: sorted.slice(0, max), more: Math.max(0, paper.length - max) };
}

/** "{{wins}} won · {{losses}} lost · {{rate}}": the win rate, or null when nothing was won or lost. */
export const winRate = (wins: number, losses: number): number | null => (wins + losses > 0 ? wins / (wins + losses) : null);

export const capitalInUse = (status: BotDeskStatus): number => status.openPositions.reduce((s, p) => s + (finite(p.capital) ? p.capital : 0), 0);
