// What the strategy bot page decides, kept free of React: its tabs, whether a
// saved config has a stop, the answer of "Use this stop", and the notes.
import { strategyErrorText, translateErrorCode } from "../../bridge/errors";
import { hasKey, shownNumber, shownNumbersIn } from "../../i18n";
import { DASH, formatClockTime, formatNumber, formatPrice } from "../../lib/format";
import { refusalCode } from "../../data/bots/rows";
import { cycleLine, factsFromNote, realResultOf, reasonText, type Lookup } from "../../data/strategy/cycles";
import type { LiveView, StrategyNote } from "../../data/strategy/types";
import type { BudgetFloor } from "../../bridge/records.gen";
import type { ApplyStopView, StrategyConfigView } from "./strategyTypes";

export const STRATEGY_TABS = ["overview", "cycles", "orders", "fills", "real", "settings", "log"] as const;
export type StrategyTab = (typeof STRATEGY_TABS)[number];

/** A view counts as live while it is switched on or still holds a real quantity. */
export const viewIsActive = (v: Pick<LiveView, "enabled" | "realQty"> | null | undefined): boolean => !!v && (v.enabled || (v.realQty ?? 0) !== 0);

/** The tabs offered: "Real vs paper" only while the bot is live or its live view has fills. */
export function offeredTabs(view: (Pick<LiveView, "enabled" | "realQty"> & { fills?: unknown }) | null | undefined): StrategyTab[] {
  const fills = typeof view?.fills === "number" ? view.fills : 0;
  const real = viewIsActive(view) || fills > 0;
  return STRATEGY_TABS.filter((t) => t !== "real" || real);
}

const above0 = (v: unknown) => typeof v === "number" && Number.isFinite(v) && v > 0;

/** No stop of any kind in the saved config: DCA needs a stop loss or margin stop, grid a stop-out or margin stop. */
export function lacksStop(config: Pick<StrategyConfigView, "params">): boolean {
  const p = config.params;
  if (above0(p.stopMarginPct)) return false;
  return p.kind === "grid" ? !above0(p.stopOutPct) : !above0(p.slPct);
}

export type ApplyStopAnswer = { tone: "ok"; text: string } | { tone: "error"; text: string };

const digits = (v: number) => formatNumber(v, { maximumFractionDigits: 2 });

/** The message of an applied stop: on the open cycle at its price, or from the next cycle. */
export function appliedStopText(t: Lookup, r: ApplyStopView): string {
  const values = { dist: digits(r.distancePct), margin: digits(r.marginLossPct), lev: digits(r.leverage) };
  if (r.appliedToOpen && typeof r.price === "number" && Number.isFinite(r.price))
    return t(r.side < 0 ? "botDetail.noStop.appliedOpenAbove" : "botDetail.noStop.appliedOpen", { ...values, price: formatPrice(r.price) });
  return t("botDetail.noStop.appliedNext", values);
}

/** The text of a refused "Use this stop": a stop already passed names the price. */
export function applyStopRefusal(t: Lookup, raw: string): string {
  if (refusalCode(raw) === "stopPricePast") {
    const price = raw.split("|")[1]?.trim() ?? "";
    const n = Number(price);
    return t("botDetail.noStop.pricePast", { price: price !== "" && Number.isFinite(n) ? formatPrice(n) : price || DASH });
  }
  return strategyErrorText(raw || "botUnknown");
}

export interface NoteLiveContext {
  /** The bot is live now. */
  liveNow: boolean;
  view: LiveView | null | undefined;
}

const NO_LIVE: NoteLiveContext = { liveNow: false, view: null };

/** A strategy note in the user's language. */
export function strategyNoteText(t: Lookup, note: Pick<StrategyNote, "key" | "detail" | "atMs">, live: NoteLiveContext = NO_LIVE, now = Date.now()): string {
  const key = note.key;
  const detail = typeof note.detail === "string" ? note.detail : "";
  switch (key) {
    case "cycleClosed": {
      const facts = factsFromNote({ detail, atMs: note.atMs });
      if (facts) return cycleLine(t, facts, realResultOf(facts, live.view, live.liveNow, now));
      const reason = reasonText(t, detail.split("|")[0]?.trim() || null) ?? (detail || DASH);
      return t("strategy.notes.cycleClosed", { reason });
    }
    case "liveHaltedPositionOpen":
      return t("strategy.notes.liveHaltedPositionOpen", { position: shownNumbersIn(detail) });
    case "symbolMinimumNotMet":
      return t("strategy.notes.symbolMinimumNotMet", { min: shownNumber(detail.trim()) || "?" });
    case "waitingFirstBar": {
      const at = Number(detail);
      return t("strategy.notes.waitingFirstBar", { time: detail.trim() && Number.isFinite(at) ? formatClockTime(at, now) : DASH });
    }
    case "waitingPriceCross": {
      const [price, direction] = detail.split("|").map((s) => s.trim());
      const n = Number(price);
      const shown = price && Number.isFinite(n) ? formatPrice(n) : price || DASH;
      return t(direction === "down" ? "strategy.notes.waitingPriceCrossDown" : "strategy.notes.waitingPriceCrossUp", { price: shown });
    }
    case "resumeRefused":
      return t("strategy.notes.resumeRefused", { reason: detail ? strategyErrorText(detail) : DASH });
  }
  let text: string;
  if (hasKey(`strategy.notes.${key}`)) text = t(`strategy.notes.${key}`, { detail: shownNumber(detail) });
  else if (hasKey(`strategy.errors.${key}`)) text = t(`strategy.errors.${key}`, { detail: shownNumber(detail) });
  else text = key;
  if ((key === "storeReadFailed" || key === "storeWriteFailed") && detail) text += ` (${translateErrorCode(detail)})`;
  return text;
}

export type { BudgetFloor } from "../../bridge/records.gen";

const fin = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

/** Why a paper bot could not run live as it is: its smallest order, or its budget, under Binance's minimum. */
export function paperBelowLiveText(t: Lookup, floor: BudgetFloor | null, budget: number, symbol: string): string | null {
  if (!floor || floor.symbolRules !== "ok") return null;
  const minOrder = fin(floor.minOrder);
  const paperMinOrder = fin(floor.paperMinOrder);
  const smallest = minOrder === null ? paperMinOrder : paperMinOrder === null ? minOrder : Math.max(minOrder, paperMinOrder);
  const symbolMin = fin(floor.symbolMinOrder);
  if (symbolMin === null || smallest === null || !(symbolMin > smallest)) return null;
  const values = { symbol, order: formatNumber(symbolMin, { maximumFractionDigits: 2 }), price: formatPrice(fin(floor.symbolMinPrice)) };
  const live = fin(floor.liveMinBudget);
  if (live === null) return t("botDetail.paperBelowLive.orders", values);
  if (budget + 0.005 < live) return t("botDetail.paperBelowLive.budget", { ...values, min: formatNumber(live, { minimumFractionDigits: 2, maximumFractionDigits: 2 }) });
  return null;
}
