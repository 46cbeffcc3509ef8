// What the strategy bot page reads of the strategy commands' answers.
import type { StrategyBotView } from "../strategy/types";

export interface StrategyParamsView {
  kind: "dca" | "grid";
  slPct?: number | null;
  stopOutPct?: number | null;
  stopMarginPct?: number | null;
  [key: string]: unknown;
}

export interface StrategyConfigView {
  name: string;
  exchangeId: string;
  market: string;
  symbol: string;
  side: string;
  budget: number;
  leverage: number;
  portfolioBreaker?: boolean;
  presetId?: string | null;
  params: StrategyParamsView;
  [key: string]: unknown;
}

export interface OpenCycleView {
  seq: number;
  openedAt: number;
  anchorPrice: number;
  avgEntry: number;
  signedQty: number;
  notional: number;
  margin: number;
  reserved: number;
  unrealizedQuote: number;
  feesQuote: number;
  fundingQuote: number;
  fundingUnknown?: boolean;
  soFilled?: number | null;
  gridClosingFills?: number | null;
  liqPrice?: number | null;
  maxAdversePct: number;
  outOfRange?: boolean;
}

export interface StopPause {
  atMs: number;
  exit: string;
  seq: number;
  price: number | null;
  pnlQuote: number | null;
}

export interface Waiting {
  reason: "nextBar" | "cooldown" | "priceCross";
  atMs: number;
  price?: number | null;
  direction?: "up" | "down" | null;
}

export interface DetailView {
  id: string;
  name: string;
  kind: StrategyBotView["kind"];
  symbol: string;
  createdAt: number;
  runState: StrategyBotView["runState"];
  acceptingNewCycles: boolean;
  deadReason?: string | null;
  market?: string;
  side?: string;
  leverage?: number;
  budget?: number;
  equity?: number;
  exchangeId?: string;
  openCycle: OpenCycleView | null;
  realizedQuote?: number;
  realizedPct?: number;
  mtmPct?: number;
  drawdownPct?: number;
  maxDrawdownPct?: number;
  cyclesDone?: number;
  utilisationInPosition?: number;
  utilisationCommitted?: number;
  markPrice?: number | null;
  markTs?: number | null;
  waiting?: Waiting | null;
  lastNote?: { atMs: number; botId: string; symbol: string; key: string; detail: string } | null;
  heldBy?: string | null;
  stopPause?: StopPause | null;
  pauseReason?: string | null;
  presetId?: string | null;
  [key: string]: unknown;
}

export interface StrategyDetail {
  config: StrategyConfigView;
  view: DetailView;
}

export interface StrategyStats {
  cycles: number;
  winRate: number | null;
  meanCycleReturnPct: number | null;
  medianCycleReturnPct: number | null;
  returnPerDayOfCapitalPct: number | null;
  feesPctOfBudget: number | null;
  fundingPctOfBudget: number | null;
  safetyOrdersFilledMean?: number | null;
  gridClosingFillsPerCycle?: number | null;
  exits: Record<string, number>;
}

export interface CycleRow {
  seq: number;
  openedAt: number;
  closedAt: number | null;
  exitReason: string | null;
  anchorPrice: number;
  avgEntry: number | null;
  soFilled?: number | null;
  gridClosingFills?: number | null;
  feesQuote: number;
  fundingQuote: number;
  fundingUnknown?: boolean;
  maxAdversePct: number;
  pnlPctBudget: number | null;
  realizedQuote: number;
}

export interface OrderRow {
  seq: number;
  order: {
    clientId: string;
    role: { role: string; index?: number | null };
    side: "buy" | "sell";
    kind: string;
    price: number | null;
    qty: number;
    state: string;
  };
  updatedAt: number;
}

export interface FillRow {
  clientId: string;
  ts: number;
  seq: number;
  kind: string;
  qty: number;
  price: number;
  liquidity: string;
  feeQuote: number;
  realizedQuote: number;
}

export interface EquityRow {
  ts: number;
  equity: number;
}

export interface BotTails {
  botId: string;
  worstAdversePct: number;
  liquidations: number;
  longestCycleMs: number;
  openSince: number | null;
  totalAtLiveCostsQuote: number;
  liveCostGapQuote: number;
}

export interface ApplyStopView {
  distancePct: number;
  marginLossPct: number;
  leverage: number;
  appliedToOpen: boolean;
  price: number | null;
  side: number;
}

export interface LiveReportRow {
  ts: number;
  seq: number;
  side: string;
  kind: "open" | "reduce" | "close" | "external";
  realQty: number;
  realPrice: number;
  simPrice: number | null;
  slippageBps: number | null;
  slippageUsdt: number | null;
  delayS: number | null;
}

export interface LiveReport {
  rows: LiveReportRow[];
  summary: { matched: number; unmatched: number; avgSlippageBps: number | null; slippageUsdt: number; avgDelayS: number | null; feesEstUsdt: number };
}
