import type { BotKind } from "../bots/types";

export type TradeKind = Extract<BotKind, "futures" | "spot">;
export type TradeMode = "paper" | "live";
export type TradeDirection = "long" | "short";
export type TradeSizing = "bot" | "usdt";

/** The manual-trade form; numbers stay texts as typed. */
export interface TradeForm {
  mode: TradeMode;
  kind: TradeKind;
  symbol: string;
  direction: TradeDirection;
  sizing: TradeSizing;
  notional: string;
  takeProfit: string;
  stopLoss: string;
}

export interface TradeRequest {
  kind: TradeKind;
  symbol: string;
  direction: TradeDirection;
  takeProfit: number;
  stopLoss: number;
  mode?: "live";
  notionalUsdt?: number;
  confirmation?: string;
  confirmedMarginUsdt?: number;
}

export interface TradePreview {
  botKind: BotKind;
  entry: number;
  qty: number;
  notionalUsdt: number;
  effectiveLeverage: number;
  leverage: number;
  capital: number;
  stopLoss: number;
  takeProfit: number;
  lossAtStopUsdt: number;
  riskPctOfCapital: number;
  gainAtTargetUsdt: number;
  rewardRisk: number;
  liquidationPrice: number | null;
  feesUsdt: number;
  riskCapped: boolean;
  [key: string]: unknown;
}

export type TradeState =
  | { state: "incomplete" }
  | { state: "refused"; code: string }
  | { state: "loading" }
  | { state: "ready"; preview: TradePreview; busy: boolean }
  | { state: "opened"; symbol: string; entry: number };

/** A trade the risk view prices against the open book. */
export interface TradeCandidate {
  botKind: BotKind;
  symbol: string;
  direction: TradeDirection;
  entry: number;
  takeProfit: number;
  stopLoss: number;
  capital: number;
  notionalUsdt: number;
  effectiveLeverage: number;
  leverage: number;
}

/** What the risk view prices against the open book; the back end reads the tag and the fields side by side. */
export type WhatIfCandidate = ({ type: "trade" } & TradeCandidate) | { type: "strategy"; config: unknown; price: number };

export interface WhatIfSide {
  included: number;
  pnl: number;
  pctOfCapital: number | null;
  excluded: number;
}

export interface WhatIfResult {
  candidatePnl: number | null;
  candidateBeta: { beta: number } | null;
  before: WhatIfSide | null;
  after?: WhatIfSide | null;
  error: string | null;
  sample: boolean;
}
