// The TradingView alert message: a small form turned into the JSON the link
// reads. Nothing of it leaves the page.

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

export type BuilderError = "levels" | "pct" | "size" | "spotShort" | "customId";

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

const PLAIN = /^\s*(\d+(?:\.\d*)?|\.\d+)\s*$/;
const PLACEHOLDER = /^\{\{[A-Za-z0-9_.]+\}\}$/;

export const needsLevels = (f: Pick<BuilderForm, "mode" | "action">) => f.mode === "strategy" || f.action !== "close";

type Level = { ok: true; value: number | string } | { ok: false; plain: boolean };

function readLevel(text: string, levels: BuilderLevels): Level {
  const m = PLAIN.exec(text);
  if (m) {
    const v = Number(m[1]);
    const ok = v > 0 && (levels !== "pct" || v < 100);
    return ok ? { ok, value: v } : { ok: false, plain: true };
  }
  if (levels === "price" && PLACEHOLDER.test(text)) return { ok: true, value: text };
  return { ok: false, plain: false };
}

/** The message to paste into TradingView, or the first thing wrong with the form. */
export function buildMessage(f: BuilderForm): { text: string } | { error: BuilderError } {
  const strategy = f.mode === "strategy";
  if (!strategy && f.market === "spot" && f.action === "sell") return { error: "spotShort" };
  const msg: Record<string, unknown> = {};
  msg.action = strategy ? PH.orderAction : f.action;
  if (strategy) msg.market_position = PH.marketPosition;
  msg.symbol = PH.ticker;
  if (f.market === "spot") msg.bot = "spot";
  if (needsLevels(f)) {
    const tp = readLevel(f.tp, f.levels);
    const sl = readLevel(f.sl, f.levels);
    if (!tp.ok || !sl.ok) {
      const bothPlain = PLAIN.test(f.tp) && PLAIN.test(f.sl);
      return { error: bothPlain && f.levels === "pct" ? "pct" : "levels" };
    }
    if (f.levels === "pct") {
      msg.tp_pct = tp.value;
      msg.sl_pct = sl.value;
    } else {
      msg.tp = tp.value;
      msg.sl = sl.value;
    }
    if (f.size.trim() !== "") {
      const m = PLAIN.exec(f.size);
      if (!m || !(Number(m[1]) >= 5)) return { error: "size" };
      msg.size_usdt = Number(m[1]);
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
