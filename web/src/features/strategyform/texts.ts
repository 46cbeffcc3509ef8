// The form's sentences built from the back end's verdicts and budget floor.
import { backtestErrorText, strategyErrorText } from "../../bridge/errors";
import { hasKey, shownNumber } from "../../i18n";
import { formatNumber, formatPrice } from "../../lib/format";
import { isMissingCommand, paperMinimum, smallestOrder, type BlockedReason, type FitState, type Room } from "./logic";
import type { BudgetFloor, Verdict } from "./types";

export type T = (key: string, values?: Record<string, unknown>) => string;

/** Up to 2 decimals, in the language's digits. */
export const money2 = (v: number) => formatNumber(v, { maximumFractionDigits: 2 });

/** Exactly 1 decimal, in the language's digits. */
export const money1 = (v: number) => formatNumber(v, { minimumFractionDigits: 1, maximumFractionDigits: 1 });

/** A refusal or failure as the user reads it; a command this build lacks reads as not ready, never as its raw message. */
export function failureText(t: T, raw: string, fallback = "botUnknown"): string {
  if (isMissingCommand(raw)) return t("strategyForm.notReady");
  const code = raw.split("|")[0].trim();
  if (!code) return strategyErrorText(fallback);
  return strategyErrorText(raw);
}

/** A grid's orders at start: each count takes its own word's form. */
export const ordersAtStartText = (t: T, buy: number, sell: number): string =>
  t("strategyForm.summary.buySell", { buy: t("strategyForm.summary.buyOrders", { count: buy }), sell: t("strategyForm.summary.sellOrders", { count: sell }) });

/** A backtest, history or replay failure as the user reads it. */
export function historyFailureText(t: T, raw: string): string {
  return isMissingCommand(raw) ? t("strategyForm.notReady") : backtestErrorText(raw);
}

export function verdictText(t: T, v: Verdict, min: number | null): string {
  if (v.code === "budgetBelowMinNotional" && min !== null) return t("strategyForm.field.belowMin", { min: money2(min) });
  const key = `strategy.errors.${v.code}`;
  if (hasKey(key)) return t(key, { detail: shownNumber(v.detail ?? "") });
  return strategyErrorText([v.code, v.field ?? "", v.detail ?? ""].join("|").replace(/\|+$/, ""));
}

/** Binance futures is the one venue whose pair rules the floor reads. */
const pairNamed = (exchangeId: string, market: string) => exchangeId === "binance" && market === "futures";

export type FloorState = { status: "loading" } | { status: "ready"; floor: BudgetFloor } | { status: "failed" };

export function floorLine(t: T, s: FloorState, c: { exchangeId: string; market: string; symbol: string }): string {
  const named = pairNamed(c.exchangeId, c.market);
  if (s.status === "loading") return named ? t("strategyForm.budget.reading", { symbol: c.symbol }) : t("strategyForm.budget.calculating");
  if (s.status === "failed") return t("strategyForm.budget.floorFailed");
  const f = s.floor;
  const order = money2(smallestOrder(f));
  const min = paperMinimum(f);
  if (min === null) return t("strategyForm.budget.raiseOrders", { order: money2(f.minOrder) });
  let line: string;
  if (named && typeof f.paperMinOrder === "number" && f.paperMinOrder > f.minOrder + 1e-9) {
    const price = typeof f.symbolMinPrice === "number" ? formatPrice(f.symbolMinPrice) : "?";
    line = t(f.priceBasis === "windowHigh" ? "strategyForm.budget.minimumPairHigh" : "strategyForm.budget.minimumPair", { min: money2(min), orders: f.orders, order, symbol: c.symbol, price });
  } else line = t("strategyForm.budget.minimum", { min: money2(min), orders: f.orders, order });
  if (named && f.symbolRules === "unavailable") line += ` ${t("strategyForm.budget.fallback", { symbol: c.symbol })}`;
  return line;
}

export function liveLine(t: T, s: FloorState, symbol: string): string | null {
  if (s.status !== "ready") return null;
  const f = s.floor;
  if (!f.symbolRules || f.symbolRules === "notApplicable") return null;
  if (f.symbolRules === "unavailable") return t("strategyForm.budget.liveUnknown", { symbol });
  if (typeof f.symbolMinOrder !== "number" || f.symbolMinOrder <= smallestOrder(f)) return null;
  if (typeof f.liveMinBudget !== "number") return t("strategyForm.budget.liveEach", { symbol, order: money2(f.symbolMinOrder) });
  const min = paperMinimum(f);
  if (min !== null && f.liveMinBudget <= min + 0.005) return null;
  const price = typeof f.symbolMinPrice === "number" ? formatPrice(f.symbolMinPrice) : "?";
  return t("strategyForm.budget.liveMinimum", { min: money2(f.liveMinBudget), symbol, order: money2(f.symbolMinOrder), price });
}

export function fitLine(t: T, fit: FitState | null, kind: "dca" | "grid", room: Room | null): string | null {
  if (!fit) return null;
  if (fit.kind === "fitted")
    return t(kind === "dca" ? "strategyForm.budget.fittedDca" : "strategyForm.budget.fittedGrid", { budget: `${money2(fit.budget)} USDT`, count: fit.to, from: fit.from });
  if (fit.smallest === null) return null;
  let line = t("strategyForm.budget.fewest", { min: `${money2(fit.smallest)} USDT` });
  if (room && room.free < fit.smallest) line += ` ${t("strategyForm.budget.roomBelow", { room: `${money2(Math.max(0, room.free))} USDT` })}`;
  return line;
}

export function blockedText(t: T, r: BlockedReason, min: number | null): string {
  if (r.kind === "invalid") return t("strategyForm.blocked.invalid");
  if (r.kind === "overCap") return t("strategyForm.budget.overCap", { free: r.free, limit: r.limit });
  if (r.kind === "aboveFree") return t("strategyForm.blocked.aboveFree", { budget: money2(r.budget), free: money2(r.free) });
  if (r.kind === "belowMin") return t("strategyForm.budget.minShort", { min: money2(r.min) });
  return verdictText(t, r.verdict, min);
}
