// What the page of a retired signal kind shows, kept free of React: its closed
// trades, the working take-profit and stop per open position, and the skips.
import type { BotKind, OpenPositionView, SkipNote } from "../../data/bots/types";
import type { BotStats, TradeRecord } from "../../data/trades/types";

export const SIGNAL_TABS = ["overview", "trades", "orders", "log"] as const;
export type SignalTab = (typeof SIGNAL_TABS)[number];

/** The kind's closed trades among those the P&L store loaded, newest first. */
export const kindTrades = (trades: readonly TradeRecord[], kind: BotKind): TradeRecord[] =>
  trades.filter((t) => t.botKind === kind).sort((a, b) => b.closedAt - a.closedAt);

export interface WorkingOrder {
  key: string;
  position: OpenPositionView;
  role: "tp" | "sl";
  /** The closing side: a long closes with a sell. */
  side: "sell" | "buy";
  price: number;
}

/** Two rows per open position of the kind: its take profit, then its stop. */
export function workingOrders(positions: readonly OpenPositionView[], kind: BotKind): WorkingOrder[] {
  const out: WorkingOrder[] = [];
  for (const p of positions) {
    if (p.botKind !== kind) continue;
    const side = p.direction === "short" ? "buy" : "sell";
    out.push({ key: `${p.signalId}:tp`, position: p, role: "tp", side, price: p.tp });
    out.push({ key: `${p.signalId}:sl`, position: p, role: "sl", side, price: p.sl });
  }
  return out;
}

export const EXCHANGE_MIN_USDT = 5;

export interface BelowMinimum {
  count: number;
  order: string;
  symbol: string;
  min: number;
}

/** Signals refused for an order under the exchange minimum: how many, and the latest one's figures. */
export function belowMinimum(skips: readonly SkipNote[]): BelowMinimum | null {
  const hits = skips.filter((s) => s.reason === "belowExchangeMinimum");
  if (hits.length === 0) return null;
  const latest = hits.reduce((a, b) => (b.atMs > a.atMs ? b : a));
  return { count: hits.length, order: (latest.detail ?? "").trim(), symbol: latest.symbol, min: EXCHANGE_MIN_USDT };
}

/** Skips newest first. */
export const skipsNewestFirst = (skips: readonly SkipNote[]): SkipNote[] => [...skips].sort((a, b) => b.atMs - a.atMs);

export interface RecordTile {
  wins: number;
  losses: number;
  trades: number;
  /** Whole percent, when any trade won or lost. */
  rate: number | null;
}

/** The won/lost record of the kind from the P&L store's per-bot statistics (null while they load). */
export function kindRecord(byBot: readonly BotStats[] | null, kind: BotKind): RecordTile | null {
  if (byBot === null) return null;
  const s = byBot.find((b) => b.botKind === kind)?.stats;
  const wins = s?.wins ?? 0;
  const losses = s?.losses ?? 0;
  const trades = s?.totalTrades ?? 0;
  return { wins, losses, trades, rate: wins + losses > 0 ? Math.round((wins / (wins + losses)) * 100) : null };
}
