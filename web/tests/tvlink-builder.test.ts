// The alert message builder's output and the alert outcome texts.
import { describe, expect, it } from "vitest";
import { BUILDER_DEFAULTS, buildMessage, type BuilderForm } from "../src/features/tvlink/builder";
import { isGoodOutcome, outcomeText } from "../src/features/tvlink/outcome";
import { prefsFor } from "../src/features/tvlink/types";
import { inEnglish } from "./harness/page";

inEnglish();

const form = (over: Partial<BuilderForm>): BuilderForm => ({ ...BUILDER_DEFAULTS, ...over });

describe("message builder", () => {
  it.each<[string, Partial<BuilderForm>, string]>([
    ["the defaults", {}, '{"action":"buy","symbol":"{{ticker}}","tp_pct":3,"sl_pct":1.5,"price":"{{close}}","id":"{{timenow}}"}'],
    ["a close carries no levels", { action: "close", tp: "abc", size: "1" }, '{"action":"close","symbol":"{{ticker}}","price":"{{close}}","id":"{{timenow}}"}'],
    [
      "price levels with a placeholder",
      { levels: "price", tp: "{{plot_0}}", sl: " 61000.5 ", price: false, id: "none" },
      '{"action":"buy","symbol":"{{ticker}}","tp":"{{plot_0}}","sl":61000.5}',
    ],
    [
      "spot with size, passphrase and a custom id",
      { market: "spot", size: "25", passphrase: "  s3cret ", id: "custom", customId: " my-alert " },
      '{"action":"buy","symbol":"{{ticker}}","bot":"spot","tp_pct":3,"sl_pct":1.5,"size_usdt":25,"price":"{{close}}","passphrase":"s3cret","id":"my-alert"}',
    ],
    [
      "a custom id of 64 characters that take two UTF-16 units each",
      { id: "custom", customId: "🚀".repeat(64) },
      `{"action":"buy","symbol":"{{ticker}}","tp_pct":3,"sl_pct":1.5,"price":"{{close}}","id":"${"🚀".repeat(64)}"}`,
    ],
    [
      "strategy mode with the alert message",
      { mode: "strategy", action: "close", alertMessage: true, id: "none", price: false },
      '{"action":"{{strategy.order.action}}","market_position":"{{strategy.market_position}}","symbol":"{{ticker}}","tp_pct":3,"sl_pct":1.5,"alert_message":{{strategy.order.alert_message}}}',
    ],
    ["the alert message is left out in manual mode", { alertMessage: true, price: false, id: "none" }, '{"action":"buy","symbol":"{{ticker}}","tp_pct":3,"sl_pct":1.5}'],
  ])("%s", (_name, over, text) => {
    expect(buildMessage(form(over))).toEqual({ text });
  });

  it.each<[string, Partial<BuilderForm>, string]>([
    ["percent take-profit of 120", { tp: "120" }, "pct"],
    ["percent stop-loss of 0", { sl: "0" }, "pct"],
    ["a word as take-profit", { tp: "abc" }, "levelsForm"],
    ["a placeholder with percent levels", { tp: "{{close}}" }, "levelsForm"],
    ["a negative price", { levels: "price", sl: "-5" }, "levels"],
    ["an empty stop-loss", { sl: " " }, "levels"],
    ["a placeholder with a space", { levels: "price", tp: "{{ close }}" }, "levelsForm"],
    ["size 4", { size: "4" }, "size"],
    ["size in words", { size: "ten" }, "sizeForm"],
    ["spot sell", { market: "spot", action: "sell" }, "spotShort"],
    ["an empty custom id", { id: "custom", customId: "  " }, "customId"],
    ["a custom id with a quote", { id: "custom", customId: 'a"b' }, "customId"],
    ["a custom id of 65 characters", { id: "custom", customId: "x".repeat(65) }, "customId"],
    ["a custom id of 65 characters outside the basic plane", { id: "custom", customId: "🚀".repeat(65) }, "customId"],
  ])("refuses %s", (_name, over, error) => {
    expect(buildMessage(form(over))).toEqual({ error });
  });

  // Levels and size are read as the page's language writes numbers.
  it.each<[string, Partial<BuilderForm>, Record<string, unknown> | string]>([
    ["en-US", { tp: "2,5", size: "150,5" }, { tp_pct: 2.5, size_usdt: 150.5 }],
    ["en-US", { sl: "1.500", size: "1,500" }, { sl_pct: 1.5, size_usdt: 1500 }],
    ["de-DE", { tp: "2,5", sl: "1.5", size: "1.500" }, { tp_pct: 2.5, sl_pct: 1.5, size_usdt: 1500 }],
    ["tr-TR", { levels: "price", tp: "70.000,5", sl: "64.000" }, { tp: 70000.5, sl: 64000 }],
    ["ru-RU", { levels: "price", tp: "70 000,5", sl: "64000" }, { tp: 70000.5, sl: 64000 }],
    ["de-DE", { sl: "1.500" }, "pct"],
    ["de-DE", { tp: "2.5.1" }, "levelsForm"],
    ["de-DE", { size: "1,5,0" }, "sizeForm"],
  ])("in %s reads %j", (locale, over, want) => {
    const out = buildMessage(form(over), locale);
    if (typeof want === "string") expect(out).toEqual({ error: want });
    else expect("text" in out && JSON.parse(out.text)).toMatchObject(want);
  });

  it("writes JSON that reads back, quotes in the passphrase escaped", () => {
    const out = buildMessage(form({ passphrase: 'a"b\\c' }));
    expect("text" in out && JSON.parse(out.text).passphrase).toBe('a"b\\c');
  });
});

describe("alert outcome texts", () => {
  it.each([
    ["opened", "Opened", true],
    ["received", "Received · not executed (Execute off)", true],
    ["tvTestOnly", "Test only · no order", true],
    ["tvSymbolHeldBy|strategy", "Not opened · this pair is held by the DCA / Grid bot (one real position per pair)", false],
    ["tvCloseNotOwn|pine", "Not closed · this pair is held by the Pine bot, not the TradingView bot", false],
    ["tvCloseNotOwn|mystery", "Not closed · this pair is held by the mystery bot, not the TradingView bot", false],
    ["tvPriceMoved| 1.2% ", "Not executed · price moved 1.2% from the alert's price", false],
    [
      "tvBelowSymbolMinimum|BTCUSDT|100|20|50",
      "Not executed · BTCUSDT needs at least 100 USDT per order; this alert asked for 20 USDT (max size 50 USDT)",
      false,
    ],
    ["livePending|tvPriceMoved|2%", "Order outcome unknown · being looked up, never sent again · Not executed · price moved 2% from the alert's price", false],
    ["tvFlipOpenRefused", "Reversal: closed, the new position was refused", false],
  ])("%s", (code, text, good) => {
    expect(outcomeText(code)).toBe(text);
    expect(isGoodOutcome(code)).toBe(good);
  });

  it("falls back to the refusal texts for a code of its own", () => {
    const text = outcomeText("liveVaultLocked");
    expect(text).not.toBe("liveVaultLocked");
    expect(outcomeText("someUnknownCode")).toContain("someUnknownCode");
  });
});

describe("receive and execute switches", () => {
  it.each([
    [{ receive: false, execute: false }, "execute", true, { receive: true, execute: true }],
    [{ receive: true, execute: true }, "receive", false, { receive: false, execute: false }],
    [{ receive: false, execute: false }, "receive", true, { receive: true, execute: false }],
    [{ receive: true, execute: true }, "execute", false, { receive: true, execute: false }],
  ] as const)("from %j, %s %s", (from, which, on, sent) => {
    expect(prefsFor(from, which, on)).toEqual(sent);
  });
});
