import * as bots from "../bots/api";
import * as exchange from "../exchange/api";
import * as riskview from "../riskview/api";
import type { TradePreview, TradeRequest, WhatIfCandidate, WhatIfResult } from "./types";

export const previewTrade = (request: TradeRequest) => bots.botPreviewTrade<TradePreview>(request);
export const openTrade = (request: TradeRequest) => bots.botOpenTrade<{ symbol?: string; entry?: number }>(request);
export const tradeSymbols = (exchangeId: string, futures: boolean) => exchange.exchangeSymbols<string[]>(exchangeId, futures);
export const whatIf = (candidate: WhatIfCandidate) => riskview.riskviewWhatif<WhatIfResult>(candidate);
