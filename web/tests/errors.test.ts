import { beforeAll, describe, expect, it } from "vitest";
import {
  backtestErrorText,
  errorText,
  rawErrorText,
  riskviewErrorText,
  skipReasonText,
  strategyErrorText,
  translateErrorCode,
  vetoReasonText,
} from "../src/bridge/errors";
import { i18n, initCatalogue } from "../src/i18n";

// Catalogue entries of pages not built yet, enough to drive every rule.
const fixture = {
  strategy: {
    errors: {
      budgetCapReached: "Budget above the strategy cap.",
      budgetCapDetail: "Only {{free}} USDT free of {{limit}} USDT.",
      liveOrderBelowMinAt: "Order under {{min}} USDT at {{price}}.",
      paperOrderBelowSymbolMinAt: "Paper order under {{min}} at {{price}}.",
      liveTpBelowTakerFeesAt: "Take profit {{value}} under fees {{min}}.",
      liveGridStepBelowTakerFeesAt: "Grid step {{value}} under fees {{min}}.",
      stopMarginPastLiquidationAt: "Stop past liquidation, at most {{max}}.",
      budgetBelowMinNotional: "Budget under the exchange minimum.",
      budgetBelowMinNotionalMin: "Budget under {{min}} USDT.",
      symbolUnknown: "Unknown pair {{detail}}.",
    },
  },
  backtest: { errors: { historyShort: "Not enough history." } },
  bots: {
    vetoReason: { btcDump: "BTC is falling hard." },
    skipReasons: { vetoClosed: "{{count}} closed: {{detail}}", regimeVeto: "Vetoed: {{detail}}" },
  },
};

beforeAll(async () => {
  window.localStorage.setItem("ovald-fenu-lang", "en");
  await initCatalogue();
  i18n.addResourceBundle("en", "translation", fixture, true, true);
});

describe("translateErrorCode", () => {
  it.each([
    ["storeSchemaNewer|7", "Local data was written by a newer vorlo bot (schema 7). Install that version; nothing was changed."],
    ["vaultLocked|idle", "The vault is locked. Unlock it first. (idle)"],
    ["vaultLocked", "The vault is locked. Unlock it first."],
    [" vaultLocked | ", "The vault is locked. Unlock it first."],
    ["binanceRefused|-2019: Margin is insufficient|x", "The exchange refused it: -2019: Margin is insufficient|x"],
    ["exchangeUnknown|kraken", "Unknown exchange: kraken"],
    ["noSuchCode|a|b", "noSuchCode|a|b"],
    ["|detail", "|detail"],
    ["", ""],
    ["Something went wrong: x", "Something went wrong: x"],
    // A detail is inserted as text, never read as a catalogue reference.
    ["binanceRefused|$t(errors.vaultLocked)", "The exchange refused it: $t(errors.vaultLocked)"],
    ["binanceRefused|{{detail}}", "The exchange refused it: {{detail}}"],
  ])("%j", (raw, expected) => {
    expect(translateErrorCode(raw)).toBe(expected);
  });
});

describe("errorText and rawErrorText", () => {
  it.each<[unknown, string, string]>([
    ["vaultWrongPassword", "Wrong password. Check it and try again.", "vaultWrongPassword"],
    [new Error("vaultLocked|x"), "The vault is locked. Unlock it first. (x)", "vaultLocked|x"],
    [{ message: "storeWriteFailed" }, "Could not save to the local database.", "storeWriteFailed"],
    ["   ", "fallback", "fallback"],
    [new Error(""), "fallback", "fallback"],
    [42, "fallback", "fallback"],
    [null, "fallback", "fallback"],
    [{ message: 5 }, "fallback", "fallback"],
  ])("%j", (thrown, translated, raw) => {
    expect(errorText(thrown, "fallback")).toBe(translated);
    expect(rawErrorText(thrown, "fallback")).toBe(raw);
  });
});

describe("veto and skip reasons", () => {
  it.each([
    ["btcDump", "BTC is falling hard."],
    [" btcDump ", "BTC is falling hard."],
    ["vaultLocked", "The vault is locked. Unlock it first."],
    ["unknownVeto", "unknownVeto"],
  ])("veto %j", (code, expected) => {
    expect(vetoReasonText(code)).toBe(expected);
  });

  it.each<[string, string | null, string]>([
    ["vetoClosed", "3|btcDump", "3 closed: BTC is falling hard."],
    ["regimeVeto", "btcDump", "Vetoed: BTC is falling hard."],
    ["regimeVeto", null, "Vetoed: "],
    ["vetoClosed", "not-a-count", "{{count}} closed: not-a-count"],
  ])("skip %j %j", (reason, detail, expected) => {
    expect(skipReasonText(reason, detail)).toBe(expected);
  });
});

describe("strategyErrorText", () => {
  it.each<[string, string]>([
    ["budgetCapReached|budget|120|150", "Only 120 USDT free of 150 USDT."],
    ["budgetCapReached|budget", "Budget above the strategy cap."],
    ["budgetCapReached|budget|120", "Budget above the strategy cap."],
    ["liveOrderBelowMinNotional|5|64000", "Order under 5 USDT at 64000."],
    ["paperOrderBelowSymbolMin|0.001|64000", "Paper order under 0.001 at 64000."],
    ["liveTpBelowTakerFees|0.05|0.1", "Take profit 0.05 under fees 0.1."],
    ["liveGridStepBelowTakerFees|0.02|0.1", "Grid step 0.02 under fees 0.1."],
    ["stopMarginPastLiquidation|stop|12.5", "Stop past liquidation, at most 12.5."],
    ["symbolUnknown|FOOUSDT", "Unknown pair FOOUSDT."],
    ["symbolUnknown", "Unknown pair ."],
    ["notAStrategyCode|x", "notAStrategyCode|x"],
    ["budgetBelowMinNotional", "Budget under the exchange minimum."],
  ])("%j", (raw, expected) => {
    expect(strategyErrorText(raw)).toBe(expected);
  });

  it("uses the symbol's budget floor with two decimals when it is known", () => {
    expect(strategyErrorText("budgetBelowMinNotional", { budgetFloor: 12.345 })).toBe("Budget under 12.35 USDT.");
    expect(strategyErrorText("budgetBelowMinNotional", { budgetFloor: Number.NaN })).toBe(
      "Budget under the exchange minimum.",
    );
  });
});

describe("backtest and risk-view errors", () => {
  it.each([
    ["historyShort", "Not enough history."],
    ["historyShort|BTCUSDT", "Not enough history. (BTCUSDT)"],
    ["budgetCapReached|budget|1|2", "Only 1 USDT free of 2 USDT."],
    ["nothingKnown|x", "nothingKnown|x"],
  ])("backtest %j", (raw, expected) => {
    expect(backtestErrorText(raw)).toBe(expected);
  });

  it.each([
    ["betaShort|ETHUSDT", "Less than 10 days of hourly history on Mervelo"],
    ["historyShort", "Not enough history."],
    ["symbolUnknown|X", "Unknown pair X."],
  ])("risk view %j", (raw, expected) => {
    expect(riskviewErrorText(raw)).toBe(expected);
  });
});
