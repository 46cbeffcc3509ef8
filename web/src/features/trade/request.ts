// The manual trade without React: the form's start, its changes, the request
// it makes and what the page derives from a preview.
import type { BotConfig, BotDeskStatus } from "../../data/bots/types";
import { currentLocale } from "../../i18n";
import { numberFormExample, readNumber } from "../../ui/form/numbers";
import type { LiveTerms } from "../live";
import type { TradeForm, TradeKind, TradePreview, TradeRequest, WhatIfCandidate } from "./types";

/** Pilot entries of a live bot are capped near this notional. */
export const PILOT_CAP_USDT = 50;
/** The smallest notional Binance takes for an order. */
export const MIN_NOTIONAL_USDT = 5;
export const PREVIEW_DELAY_MS = 350;
export const WHATIF_DELAY_MS = 400;

const TRADE_KINDS: readonly TradeKind[] = ["futures", "spot"];

const isPaper = (c: BotConfig | null | undefined) => !!c && !c.live && (c.mode ?? "paper") === "paper";

/** The bot a new form starts on: the first saved paper bot of Futures and Spot, else Futures. */
export function startKind(status: Pick<BotDeskStatus, "futures" | "spot">): TradeKind {
  return TRADE_KINDS.find((k) => isPaper(status[k])) ?? "futures";
}

export function initialForm(status: Pick<BotDeskStatus, "futures" | "spot">): TradeForm {
  return { mode: "paper", kind: startKind(status), symbol: "", direction: "long", sizing: "bot", notional: "", takeProfit: "", stopLoss: "" };
}

/** Merges a change: real money trades on Futures only, and Spot is long only. */
export function applyChange(form: TradeForm, change: Partial<TradeForm>): TradeForm {
  const next = { ...form, ...change };
  if (next.mode === "live") next.kind = "futures";
  if (next.kind === "spot") next.direction = "long";
  return next;
}

export type BuiltRequest = { outcome: "incomplete" } | { outcome: "refused"; code: string } | { outcome: "request"; request: TradeRequest };

const above0 = (x: number) => Number.isFinite(x) && x > 0;

/** A typed price or amount, read as every number of the page is, in its language. */
function readTyped(text: string, locale: string): number | "form" {
  const r = readNumber(text, locale);
  return r.ok ? r.value : r.reason === "form" ? "form" : Number.NaN;
}

export function buildTradeRequest(form: TradeForm, locale: string = currentLocale()): BuiltRequest {
  const symbol = form.symbol.trim().toUpperCase();
  const usdt = form.sizing === "usdt";
  if (!symbol || !form.takeProfit.trim() || !form.stopLoss.trim() || (usdt && !form.notional.trim())) return { outcome: "incomplete" };
  const takeProfit = readTyped(form.takeProfit, locale);
  const stopLoss = readTyped(form.stopLoss, locale);
  // A text the language does not write as a number is refused as such, with the form it reads.
  const example = () => numberFormExample(locale);
  if (takeProfit === "form" || stopLoss === "form") return { outcome: "refused", code: `tradeLevelsForm|${example()}` };
  if (!above0(takeProfit) || !above0(stopLoss)) return { outcome: "refused", code: "tradeLevelsInvalid" };
  const request: TradeRequest = { kind: form.kind, symbol, direction: form.direction, takeProfit, stopLoss };
  if (form.mode === "live") request.mode = "live";
  if (usdt) {
    const notional = readTyped(form.notional, locale);
    if (notional === "form") return { outcome: "refused", code: `tradeSizeForm|${example()}` };
    if (!above0(notional)) return { outcome: "refused", code: "tradeSizeInvalid" };
    request.notionalUsdt = notional;
  }
  return { outcome: "request", request };
}

/** The request of a live order, bound to the margin the user confirmed. */
export const liveOpenRequest = (request: TradeRequest, word: string, preview: TradePreview): TradeRequest => ({
  ...request,
  confirmation: word,
  confirmedMarginUsdt: preview.capital,
});

const count = (x: unknown) => (typeof x === "number" && Number.isFinite(x) && x > 0 ? Math.floor(x) : 0);

/** The terms of a real manual order, from its preview: nothing is fetched for them. */
export function manualLiveTerms(preview: TradePreview, status: Pick<BotDeskStatus, "futures"> & { pilotLeft?: unknown }): LiveTerms {
  const pilotLeft = count(status.pilotLeft);
  return {
    venue: status.futures?.exchangeId || "binance",
    marginAtRiskUsdt: preview.capital,
    maxPositionMarginUsdt: preview.capital,
    maxNotionalUsdt: pilotLeft > 0 ? Math.min(preview.notionalUsdt, PILOT_CAP_USDT) : preview.notionalUsdt,
    leverage: preview.leverage,
    positions: 1,
    pilotCount: pilotLeft,
    pilotNotionalUsdt: PILOT_CAP_USDT,
  };
}

/** The portfolio what-if of a priced trade. */
export function tradeCandidate(preview: TradePreview, request: Pick<TradeRequest, "symbol" | "direction">): WhatIfCandidate {
  return {
    type: "trade",
    botKind: preview.botKind,
    symbol: typeof preview.symbol === "string" && preview.symbol ? preview.symbol : request.symbol,
    direction: preview.direction === "short" || preview.direction === "long" ? preview.direction : request.direction,
    entry: preview.entry,
    takeProfit: preview.takeProfit,
    stopLoss: preview.stopLoss,
    capital: preview.capital,
    notionalUsdt: preview.notionalUsdt,
    effectiveLeverage: preview.effectiveLeverage,
    leverage: preview.leverage,
  };
}

/** Keys of the reasons the Live mode is closed to a manual trade, in order. */
export function liveBlockerKeys(status: Pick<BotDeskStatus, "tradingBlocked" | "futures">): string[] {
  const out: string[] = [];
  if (status.tradingBlocked) out.push("liveMode.blockers.tradingBlocked");
  if (status.futures?.live !== true) out.push("positions.newTrade.paperOnly");
  return out;
}
