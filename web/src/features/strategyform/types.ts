// What the strategy form reads and writes of the strategy commands' records.

export interface DcaParams {
  kind: "dca";
  baseOrder?: number | null;
  safetyOrder?: number | null;
  baseWeight?: number | null;
  safetyWeight?: number | null;
  maxSo: number;
  soStepPct: number;
  stepScale: number;
  volumeScale: number;
  tpPct: number;
  trailingPct?: number | null;
  slPct?: number | null;
  maxDurationMin?: number | null;
  stopMarginPct?: number | null;
}

export type GridRange = { type: "relative"; lowerPct: number; upperPct: number } | { type: "absolute"; lower: number; upper: number };

export interface GridParams {
  kind: "grid";
  range: GridRange;
  nGrids: number;
  spacing: string;
  stopOutPct?: number | null;
  trailingUp?: boolean;
  trailUpLimit?: number | null;
  takeProfitPct?: number | null;
  maxDurationMin?: number | null;
  stopMarginPct?: number | null;
}

export interface StartCondition {
  type: "immediately" | "priceCross";
  price?: number;
  direction?: "up" | "down";
}

export interface RestartPolicy {
  cooldownMin: number;
  maxCycles?: number | null;
  afterStop?: string;
  afterLiquidation?: boolean;
  priceBand?: [number, number] | null;
  endAtMs?: number | null;
}

export interface FormConfig {
  schemaVersion?: number;
  name: string;
  exchangeId: string;
  market: string;
  symbol: string;
  side: string;
  budget: number;
  leverage: number;
  start: StartCondition;
  restart: RestartPolicy;
  maxDrawdownPct?: number | null;
  pauseOnBtcBreak?: boolean;
  pauseInBtcDowntrend?: boolean;
  portfolioBreaker?: boolean;
  params: DcaParams | GridParams;
  presetId?: string | null;
}

export interface Verdict {
  code: string;
  field?: string | null;
  detail?: string | null;
}

export interface BudgetFloor {
  minBudget?: number | null;
  paperMinBudget?: number | null;
  minOrder: number;
  paperMinOrder?: number | null;
  orders: number;
  symbolRules?: string;
  symbolMinOrder?: number | null;
  symbolMinPrice?: number | null;
  liveMinBudget?: number | null;
  priceBasis?: string;
}

export interface SlEstimate {
  stopPrice?: number | null;
  lossQuote: number;
  lossPctOfBudget: number;
  stopPct?: number | null;
}

export interface DcaRung {
  index: number;
  deviationPct: number;
  price: number;
  notional: number;
  avgEntry: number;
  tpPrice: number;
  liqPrice?: number | null;
}

export interface GridLevel {
  index: number;
  price: number;
  side: "buy" | "sell" | "none";
  notional: number;
}

import type { StopPlan } from "./stopPlan";

export interface StrategyPreview {
  referencePrice: number;
  stopPlan?: StopPlan | null;
  requiredCapital: number;
  minBudget?: number | null;
  error?: Verdict | null;
  warnings?: string[];
  liveCostError?: string | null;
  costs?: { maker: number; taker: number; slippage: number; funding?: boolean | string | null };
  dca?: {
    maxCoveragePct?: number | null;
    lastSoPrice?: number | null;
    totalNotional?: number | null;
    tpNetPct?: number | null;
    minTpPct?: number | null;
    tpNetLivePct?: number | null;
    liveMinTpPct?: number | null;
    liqPrice?: number | null;
    liqDistancePct?: number | null;
    worstLossQuote?: number | null;
    worstLossBasis?: string | null;
    rungs?: DcaRung[];
    suggestedSlPct?: number | null;
    slEstimate?: SlEstimate | null;
  } | null;
  grid?: {
    profitPerGridLiveMinPct?: number | null;
    profitPerGridLiveMaxPct?: number | null;
    liveMinNetPerGridPct?: number | null;
    initialBaseQty?: number | null;
    initialQuote?: number | null;
    lower?: number | null;
    upper?: number | null;
    profitPerGridMinPct?: number | null;
    profitPerGridMaxPct?: number | null;
    minNetPerGridPct?: number | null;
    buyOrders?: number | null;
    sellOrders?: number | null;
    qtyPerLevel?: number | null;
    stopLower?: number | null;
    stopUpper?: number | null;
    liqPriceBottom?: number | null;
    liqPriceTop?: number | null;
    levels?: GridLevel[];
  } | null;
}

export interface ValidationReport {
  ok: boolean;
  error?: Verdict | null;
  minBudget?: number | null;
  slEstimate?: SlEstimate | null;
}
