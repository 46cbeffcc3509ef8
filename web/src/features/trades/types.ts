import type { TradeRecord as Written } from "../../bridge/records.gen";

export type { BotStats, PnlStats, TradeRecalc } from "../../bridge/records.gen";

/** A trade as the history shows it: the booked values kept under `booked` when a recalculation is shown in their place. */
export interface TradeRecord extends Written {
  booked?: { exit?: number; exitReason: string; closedAt: number; pnlPct: number };
}

/** Shows a recalculated trade with the recalculated values; the booked ones stay under `booked`. */
export function withRecalc(t: TradeRecord): TradeRecord {
  const r = t.recalc;
  if (!r) return t;
  return {
    ...t,
    exit: r.exit,
    exitReason: r.exitReason,
    closedAt: r.closedAt,
    pnlPct: r.pnlPct,
    pnlQuote: r.pnlQuote,
    pnlUsdt: r.pnlQuote,
    pnlPctOfCapital: r.pnlPct,
    unleveredNetPct: r.unleveredNetPct,
    booked: { exit: t.exit, exitReason: t.exitReason, closedAt: t.closedAt, pnlPct: t.pnlPct },
  };
}

