export type StrategyKind = "dca" | "grid";
export type RunState = "stopped" | "armed" | "inCycle" | "paused" | "dead";

export interface StrategyBotView {
  id: string;
  name: string;
  kind: StrategyKind;
  symbol: string;
  createdAt: number;
  runState: RunState;
  acceptingNewCycles: boolean;
  openCycle: { avgEntry: number; notional: number; unrealizedQuote: number; openedAt: number } | null;
  deadReason?: string | null;
  [key: string]: unknown;
}

export interface StrategyRiskView {
  portfolioDdPct: number | null;
  tripped: boolean;
  [key: string]: unknown;
}

export interface StrategyNote {
  atMs: number;
  botId: string;
  symbol: string;
  key: string;
  detail: string;
}

export interface StrategyPnlRow {
  botId: string;
  seq: number;
  botName: string;
  archived: boolean;
  kind: StrategyKind;
  symbol: string;
  side: string;
  exitReason: string | null;
  pnlQuote: number | null;
  pnlPctBudget: number | null;
  closedAt: number;
}

export interface StrategyPnl {
  totals: { cycles: number; netQuote: number; todayQuote: number; todayCycles: number } | null;
  recent: StrategyPnlRow[];
}

export interface LiveCycle {
  seq: number;
  closed: boolean;
  netUsdt: number | null;
  sim: { closedAt: number; exitReason: string | null; netUsdt: number | null; pctBudget: number | null } | null;
}

export interface LiveView {
  botId: string;
  symbol: string;
  enabled: boolean;
  armed: boolean;
  halted: string | null;
  realQty: number;
  cycles: LiveCycle[];
  [key: string]: unknown;
}

/** A bot takes new cycles when it accepts them and has not failed. */
export const acceptsCycles = (b: Pick<StrategyBotView, "acceptingNewCycles" | "runState">) =>
  b.acceptingNewCycles && b.runState !== "dead";

/** Active: takes new cycles or has one open. */
export const isActive = (b: StrategyBotView) => acceptsCycles(b) || b.openCycle !== null;

declare module "../../bridge/records" {
  interface RecordTypes {
    StrategyBotView: StrategyBotView;
    StrategyRiskView: StrategyRiskView;
    StrategyNote: StrategyNote;
    StrategyPnl: StrategyPnl;
    LiveView: LiveView;
  }
}
