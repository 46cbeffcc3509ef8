// A number is written once, where it is shown: a number the page has
// already written in the language is never read again as an English
// decimal, and what the back end sends the English way is shown in the
// language's format.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { paperBelowLiveText, strategyNoteText } from "../src/features/botdetail/strategy";
import { floorLine, liveLine } from "../src/features/strategyform/texts";
import { outcomeText } from "../src/features/tvlink/outcome";
import { changeLanguage, t } from "../src/i18n";
import { formatNumber } from "../src/lib/format";
import { inEnglish } from "./harness/page";

inEnglish();

const lookup = (k: string, o?: Record<string, unknown>) => t(k, o);
// Binance's smallest BTCUSDT order at a price of 68 559, above the bot's own.
const FLOOR = { minBudget: 1234, orders: 9, minOrder: 5, symbolRules: "ok", symbolMinOrder: 137.12, symbolMinPrice: 68559, liveMinBudget: 2468, paperMinOrder: 8, paperMinBudget: null, priceBasis: "reference" } as const;
const BTC = { exchangeId: "binance", market: "futures", symbol: "BTCUSDT" };

describe.each([
  ["de", "68.559", "1.234", "68,559", "0,1–50"],
  ["tr", "68.559", "1.234", "68,559", "0,1–50"],
  ["en", "68,559", "1,234", "68.559", "0.1–50"],
])("in %s", (lang, price, min, backEnd, range) => {
  beforeAll(() => changeLanguage(lang));
  afterAll(() => changeLanguage("en"));

  it.each<[string, () => string | null]>([
    ["the new bot's minimum line", () => floorLine(lookup, { status: "ready", floor: FLOOR as never }, BTC)],
    ["the live minimum", () => liveLine(lookup, { status: "ready", floor: FLOOR as never }, "BTCUSDT")],
    ["the paper-only note", () => paperBelowLiveText(lookup, FLOOR as never, 100, "BTCUSDT")],
  ])("%s names the price and the minimum as the page wrote them", (_, line) => {
    const text = line() ?? "";
    expect(text).toContain(price);
    expect(text).not.toContain(backEnd);
  });

  it("the new bot's minimum is the page's own figure", () => {
    expect(floorLine(lookup, { status: "ready", floor: FLOOR as never }, BTC)).toContain(`${min} USDT`);
  });

  it("an amount the back end wrote with three decimals is that decimal", () => {
    expect(outcomeText("tvBelowSymbolMinimum|BTCUSDT|68.559|40.00|80")).toContain(`${backEnd} USDT`);
  });

  it("a three-decimal text from the back end is that decimal, while a whole number the page wrote stays whole", () => {
    expect(t("errors.binanceRefused", { detail: "1.500" })).toContain(lang === "en" ? "1.500" : "1,500");
    expect(t("errors.binanceRefused", { detail: formatNumber(1500) })).toContain(lang === "en" ? "1,500" : "1.500");
    expect(strategyNoteText(lookup, { key: "liveHaltedPositionOpen", detail: "1.5 ETHUSDT", atMs: 0 })).toContain(lang === "en" ? "1.5 ETHUSDT" : "1,5 ETHUSDT");
  });

  it("a limit given as a number takes the language's decimal mark", () => {
    expect(t("botsPine.hint.stop", { min: 0.1, max: 50 })).toContain(range);
  });
});
