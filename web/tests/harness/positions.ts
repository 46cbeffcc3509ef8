// One open paper position of a TradingView bot at entry 1 (stop 0.9, target 1.1); each test names what it needs.
import type { OpenPositionView } from "../../src/features/bots/types";
import { blank, type Some } from "./records";

export const openPosition = (over: Some<OpenPositionView> = {}): OpenPositionView =>
  blank("OpenPosition", {
    botKind: "tradingview",
    signalId: "s1",
    symbol: "BTCUSDT",
    direction: "long",
    entry: 1,
    sl: 0.9,
    tp: 1.1,
    capital: 10,
    notionalUsdt: 50,
    leverage: 5,
    qty: 1,
    openedAt: 0,
    live: false,
    manual: false,
    ...over,
  });
