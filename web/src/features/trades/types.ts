export interface TradeRecalc {
  exit: number;
  exitReason: string;
  closedAt: number;
  pnlPct: number;
  pnlQuote: number;
  unleveredNetPct: number | null;
}

export interface TradeRecord {
  id: number | string;
  closedAt: number;
  botKind: string;
  symbol: string;
  direction: "long" | "short";
  live: boolean;
  manual: boolean;
  signalId: string;
  exitReason: string;
  pnlPct: number;
  pnlQuote: number;
  pnlUsdt?: number;
  pnlPctOfCapital?: number;
  entry?: number;
  exit?: number;
  leverage?: number;
  unleveredNetPct?: number | null;
  vetoReasonCode?: string | null;
  vetoReasonText?: string | null;
  fundingMissing?: boolean;
  fundingPct?: number | null;
  tpTarget?: string | null;
  tpFallbackFrom?: string | null;
  frAtOpen?: number | null;
  ldAtOpen?: number | null;
  fillEntry?: number | null;
  fillExit?: number | null;
  commissionUsdt?: number | null;
  recalc?: TradeRecalc | null;
  /** The booked values, kept when a recalculation is shown in their place. */
  booked?: { exit?: number; exitReason: string; closedAt: number; pnlPct: number };
  [key: string]: unknown;
}

export interface PnlStats {
  totalTrades: number;
  wins: number;
  losses: number;
  netPnlQuote: number;
  todayPnlQuote: number;
}

export interface BotStats {
  botKind: string;
  stats: PnlStats;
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

declare module "../../bridge/records" {
  interface RecordTypes {
    TradeRecord: TradeRecord;
    PnlStats: PnlStats;
    BotStats: BotStats;
  }
}
