import type { TradePreview } from "../../bridge/records.gen";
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

export type { TradePreview, TradeRequest } from "../../bridge/records.gen";

export type TradeState =
  | { state: "incomplete" }
  | { state: "refused"; code: string }
  | { state: "loading" }
  | { state: "ready"; preview: TradePreview; busy: boolean }
  | { state: "opened"; symbol: string; entry: number };

export type { TradeCandidate, Candidate as WhatIfCandidate, Brief as WhatIfSide, WhatIf as WhatIfResult } from "../../bridge/records.gen";
