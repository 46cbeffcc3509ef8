// The TradingView alert message: a small form turned into the JSON the link
// reads. Nothing of it leaves the page. Numbers are read in the page's
// language, as every typed number of the page is.
import { currentLocale } from "../../i18n";
import { readNumber } from "../../ui/form/numbers";

export type BuilderMode = "manual" | "strategy";
export type BuilderAction = "buy" | "sell" | "close";
export type BuilderMarket = "futures" | "spot";
export type BuilderLevels = "pct" | "price";
export type BuilderId = "none" | "time" | "custom";

export interface BuilderForm {
  mode: BuilderMode;
  action: BuilderAction;
  market: BuilderMarket;
  levels: BuilderLevels;
  tp: string;
  sl: string;
  size: string;
  price: boolean;
  passphrase: string;
  id: BuilderId;
  customId: string;
  alertMessage: boolean;
}

/** "levelsForm" and "sizeForm": a text that is no number as the page's language writes one. */
export type BuilderError = "levels" | "levelsForm" | "pct" | "size" | "sizeForm" | "spotShort" | "customId";

export const BUILDER_DEFAULTS: BuilderForm = {
  mode: "manual",
  action: "buy",
  market: "futures",
  levels: "pct",
  tp: "3",
  sl: "1.5",
  size: "",
  price: true,
  passphrase: "",
  id: "time",
  customId: "",
  alertMessage: false,
};

export const PH = {
  ticker: "{{ticker}}",
  close: "{{close}}",
  timenow: "{{timenow}}",
  orderAction: "{{strategy.order.action}}",
  marketPosition: "{{strategy.market_position}}",
  alertMessage: "{{strategy.order.alert_message}}",
} as const;

const PLACEHOLDER = /^\{\{[A-Za-z0-9_.]+\}\}$/;

export const needsLevels = (f: Pick<BuilderForm, "mode" | "action">) => f.mode === "strategy" || f.action !== "close";

type Level = { ok: true; value: number | string } | { ok: false; why: "empty" | "form" | "range" };

function readLevel(text: string, levels: BuilderLevels, locale: string): Level {
  if (levels === "price" && PLACEHOLDER.test(text.trim())) return { ok: true, value: text.trim() };
  const r = readNumber(text, locale);
  if (!r.ok) return { ok: false, why: r.reason };
  const ok = r.value > 0 && (levels !== "pct" || r.value < 100);
  return ok ? { ok, value: r.value } : { ok: false, why: "range" };
}

/** The message to paste into TradingView, or the first thing wrong with the form. */
export function buildMessage(f: BuilderForm, locale: string = currentLocale()): { text: string } | { error: BuilderError } {
  const strategy = f.mode === "strategy";
  if (!strategy && f.market === "spot" && f.action === "sell") return { error: "spotShort" };
  const msg: Record<string, unknown> = {};
  msg.action = strategy ? PH.orderAction : f.action;
  if (strategy) msg.market_position = PH.marketPosition;
  msg.symbol = PH.ticker;
  if (f.market === "spot") msg.bot = "spot";
  if (needsLevels(f)) {
    const tp = readLevel(f.tp, f.levels, locale);
    const sl = readLevel(f.sl, f.levels, locale);
    if (!tp.ok || !sl.ok) {
      const why = [tp, sl].flatMap((l) => (l.ok ? [] : [l.why]));
      if (why.includes("form")) return { error: "levelsForm" };
      // Percent levels are numbers only: two numbers, one out of range.
      return { error: f.levels === "pct" && !why.includes("empty") ? "pct" : "levels" };
    }
    if (f.levels === "pct") {
      msg.tp_pct = tp.value;
      msg.sl_pct = sl.value;
    } else {
      msg.tp = tp.value;
      msg.sl = sl.value;
    }
    const size = readNumber(f.size, locale);
    if (!size.ok && size.reason === "form") return { error: "sizeForm" };
    if (size.ok) {
      if (!(size.value >= 5)) return { error: "size" };
      msg.size_usdt = size.value;
    }
  }
  if (f.price) msg.price = PH.close;
  const pass = f.passphrase.trim();
  if (pass) msg.passphrase = pass;
  if (f.id === "time") msg.id = PH.timenow;
  else if (f.id === "custom") {
    const id = f.customId.trim();
    // Characters, not UTF-16 units: an emoji or a CJK extension letter counts once.
    const chars = [...id].length;
    if (chars < 1 || chars > 64 || id.includes('"')) return { error: "customId" };
    msg.id = id;
  }
  let text = JSON.stringify(msg);
  if (strategy && f.alertMessage) text = `${text.slice(0, -1)},"alert_message":${PH.alertMessage}}`;
  return { text };
}
