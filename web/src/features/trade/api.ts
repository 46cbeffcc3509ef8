import * as bots from "../bots/api";
import * as exchange from "../exchange/api";
import * as riskview from "../riskview/api";
import type { TradeRequest, WhatIfCandidate } from "./types";

export const previewTrade = (request: TradeRequest) => bots.botPreviewTrade(request);
export const openTrade = (request: TradeRequest) => bots.botOpenTrade(request);
export const tradeSymbols = (exchangeId: string, futures: boolean) => exchange.exchangeSymbols(exchangeId, futures);
export const whatIf = (candidate: WhatIfCandidate) => riskview.riskviewWhatif(candidate);
