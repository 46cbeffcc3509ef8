// The TradingView bot form: checks in order, the allow list, the saved
// configuration and the budget its limits need.
import { describe, expect, it } from "vitest";
import {
  budgetBelowMinimum,
  budgetMinimum,
  buildTvConfig,
  ceilCent,
  differsForLive,
  entryMargin,
  formFromConfig,
  hasPassphrase,
  marginPerPosition,
  parseAllowList,
  TV_DEFAULTS,
  validateTvForm,
  withinRisk,
  type TvErrorKey,
  type TvForm,
} from "../src/features/tvbot/form";
import type { BotConfig } from "../src/data/bots/types";
import { blank } from "./harness/records";

const valid: TvForm = { ...TV_DEFAULTS, passphraseAction: "set", passphrase: "secret" };

// Each check with a value that fails it, in the order they are made.
const BREAKS: [TvErrorKey, Partial<TvForm>][] = [
  ["name", { name: "   " }],
  ["exchange", { exchangeId: "" }],
  ["budget", { budgetUsdt: 0 }],
  ["maxSize", { maxSizeUsdt: 4.99 }],
  ["positions", { maxPositions: 21 }],
  ["leverage", { leverage: 6 }],
  ["opensPerDay", { maxOpensPerDay: 0 }],
  ["stale", { staleS: 121 }],
  ["priceGuard", { priceGuardPct: 10.01 }],
  ["allowList", { allowList: "BTCUSDT, USDT" }],
  ["passphrase", { passphrase: "x".repeat(65) }],
];

describe("validation", () => {
  it("passes the defaults with a passphrase", () => {
    expect(validateTvForm(valid, 5)).toBeNull();
  });

  it.each(BREAKS.map(([key], i) => [key, i] as const))("names %s first when it and every later check fail", (key, i) => {
    const form = Object.assign({ ...valid }, ...BREAKS.slice(i).map(([, b]) => b)) as TvForm;
    expect(validateTvForm(form, 5)?.key).toBe(key);
  });

  it.each([
    ["a name of 41 characters", { name: "n".repeat(41) }, "name"],
    ["a name of 40 characters", { name: "n".repeat(40) }, null],
    ["a max size of 5", { maxSizeUsdt: 5 }, null],
    // One alert at max size (50 USDT at 3x) holds 16.67 USDT: a budget below it is not saved.
    ["a budget below one alert at max size", { budgetUsdt: 16.66 }, "budgetBelowMin"],
    ["a budget of one alert at max size", { budgetUsdt: 16.67 }, null],
    ["2.5 positions", { maxPositions: 2.5 }, "positions"],
    ["leverage 0", { leverage: 0 }, "leverage"],
    ["a stale window of 5", { staleS: 5 }, null],
    ["a stale window of 4", { staleS: 4 }, "stale"],
    ["a price guard of 10", { priceGuardPct: 10 }, null],
    ["a price guard of 0", { priceGuardPct: 0 }, "priceGuard"],
    ["a pair with a dash", { allowList: "BTC-USDT" }, "allowList"],
    ["a coin-margined pair", { allowList: "BTCUSD" }, "allowList"],
    ["lower-case pairs", { allowList: "1000pepeusdt" }, null],
    ["an empty new passphrase", { passphrase: "   " }, "passphrase"],
    ["an empty text when keeping", { passphraseAction: "keep", passphrase: "" }, null],
  ] as const)("%s", (_, change, key) => {
    expect(validateTvForm({ ...valid, ...change } as TvForm, 5)?.key ?? null).toBe(key);
  });

  it("caps leverage by the risk level only when it is known, and names 1 as the cap meanwhile", () => {
    expect(validateTvForm({ ...valid, leverage: 6 }, 5)).toEqual({ key: "leverage", params: { max: 5 } });
    expect(validateTvForm({ ...valid, leverage: 6 }, null)).toBeNull();
    expect(validateTvForm({ ...valid, leverage: 0 }, null)).toEqual({ key: "leverage", params: { max: 1 } });
  });
});

describe("allow list", () => {
  it.each([
    ["btcusdt; ethusdt, BTCUSDT", ["BTCUSDT", "ETHUSDT"]],
    ["  solusdt\n\tXRPUSDT ,, ;", ["SOLUSDT", "XRPUSDT"]],
    ["", []],
  ])("%j → %j", (typed, symbols) => {
    expect(parseAllowList(typed)).toEqual(symbols);
  });
});

describe("configuration", () => {
  // A member the form does not know ("extra") is carried as it came.
  const base = { ...blank("BotConfig", { kind: "tradingview", exchangeId: "binance", maxPositions: 1, leverage: 1, symbols: [], capital: 10, mode: "paper", tv: { name: "Old", passphraseHash: "h" } }), extra: 7 } as BotConfig;

  it("builds on the base with the sizing fixed and the capital per position", () => {
    const form = { ...TV_DEFAULTS, name: "  Breakout  ", allowList: "btcusdt; ethusdt, BTCUSDT" };
    expect(buildTvConfig(form, base)).toEqual({
      ...base,
      kind: "tradingview",
      exchangeId: "binance",
      maxPositions: 3,
      leverage: 3,
      symbols: ["BTCUSDT", "ETHUSDT"],
      sizing: "fixed",
      capital: 33.33,
      mode: "paper",
      extra: 7,
      tv: { name: "Breakout", budgetUsdt: 100, maxSizeUsdt: 50, maxOpensPerDay: 10, staleS: 30, priceGuardPct: 0.5, requirePrice: true },
    });
  });

  it.each([
    ["keep", " new ", undefined],
    ["set", " new ", "new"],
    ["clear", "", ""],
  ] as const)("passphrase %s sends %j", (action, text, sent) => {
    const tv = buildTvConfig({ ...TV_DEFAULTS, passphraseAction: action, passphrase: text }, base)!.tv!;
    expect("passphrase" in tv).toBe(sent !== undefined);
    expect(tv.passphrase).toBe(sent);
  });

  it("cannot be built without a base", () => {
    expect(buildTvConfig(TV_DEFAULTS, null)).toBeNull();
  });

  it("reads a saved configuration back into the form, with defaults for what it lacks", () => {
    const saved = blank("BotConfig", { kind: "tradingview", exchangeId: "bybit", maxPositions: 2, leverage: 3, symbols: ["BTCUSDT", "ETHUSDT"], tv: { name: "Mine", budgetUsdt: 40, requirePrice: false, passphraseSha256: "x" } });
    expect(formFromConfig(saved)).toEqual({ ...TV_DEFAULTS, name: "Mine", exchangeId: "bybit", maxPositions: 2, allowList: "BTCUSDT, ETHUSDT", budgetUsdt: 40, requirePrice: false });
    expect(formFromConfig(null)).toEqual(TV_DEFAULTS);
    expect(hasPassphrase(saved)).toBe(true);
    expect(hasPassphrase(base)).toBe(true);
    expect(hasPassphrase(blank("BotConfig", { kind: "tradingview", tv: {} }))).toBe(false);
  });

  it("a live start asks again when the money terms change, not for a new name", () => {
    const saved = buildTvConfig(TV_DEFAULTS, base)!;
    expect(differsForLive(buildTvConfig({ ...TV_DEFAULTS, name: "Other", staleS: 60 }, base)!, saved)).toBe(false);
    for (const change of [{ budgetUsdt: 120 }, { maxSizeUsdt: 40 }, { leverage: 2 }, { maxPositions: 2 }, { exchangeId: "bybit" }])
      expect(differsForLive(buildTvConfig({ ...TV_DEFAULTS, ...change }, base)!, saved)).toBe(true);
    expect(differsForLive(saved, null)).toBe(true);
  });
});

describe("budget minimum", () => {
  it("budget 100, max size 50, leverage 3, 3 positions: 16.67 per alert, 50 for all, 33.33 per position", () => {
    const m = budgetMinimum({ maxSizeUsdt: 50, leverage: 3, maxPositions: 3 }, 5);
    expect(m).toEqual({ min: 16.67, full: 50, leverage: 3, size: 50, positions: 3 });
    expect(marginPerPosition(100, 3)).toBe(33.33);
    expect(budgetBelowMinimum(100, m)).toBe(false);
    expect(budgetBelowMinimum(16.66, m)).toBe(true);
    expect(budgetBelowMinimum(16.67, m)).toBe(false);
    expect(budgetBelowMinimum(0, m)).toBe(false);
  });

  it.each([
    ["capped by the risk level", { maxSizeUsdt: 50, leverage: 10, maxPositions: 2 }, 5, { min: 10, full: 20, leverage: 5 }],
    ["one position while positions are invalid", { maxSizeUsdt: 50, leverage: 2, maxPositions: 0 }, null, { min: 25, full: 25, positions: 1 }],
    ["none below 5 USDT", { maxSizeUsdt: 4, leverage: 2, maxPositions: 1 }, null, null],
    ["none without leverage", { maxSizeUsdt: 50, leverage: 0, maxPositions: 1 }, null, null],
  ] as const)("%s", (_, f, risk, want) => {
    const m = budgetMinimum(f, risk);
    if (want === null) expect(m).toBeNull();
    else expect(m).toMatchObject(want);
  });

  it("rounds up to the cent without lifting an exact cent", () => {
    expect([ceilCent(0.3), ceilCent(0.301), ceilCent(16.666), ceilCent(50)]).toEqual([0.3, 0.31, 16.67, 50]);
    expect(marginPerPosition(100, 0)).toBe(0);
  });
});

describe("defaults inside the risk level", () => {
  const money = { leverage: 3, budgetUsdt: 100, maxPositions: 3, maxSizeUsdt: 50 };
  // A new install: cautious (2x, 3 positions), 2 % of a 1,000 USDT balance per position.
  const cautious = { maxLeverage: 2, maxCapitalQuote: 20, maxPositions: 3 };
  it.each([
    ["a new install's cautious level", cautious, { leverage: 2, budgetUsdt: 60, maxPositions: 3, maxSizeUsdt: 40 }],
    ["a cap in cents", { maxLeverage: 2, maxCapitalQuote: 20.5, maxPositions: 3 }, { leverage: 2, budgetUsdt: 60, maxPositions: 3, maxSizeUsdt: 40 }],
    ["fewer positions at once than the bot's", { maxLeverage: 5, maxCapitalQuote: 60, maxPositions: 2 }, { leverage: 3, budgetUsdt: 100, maxPositions: 2, maxSizeUsdt: 50 }],
    ["room for the defaults", { maxLeverage: 5, maxCapitalQuote: 60, maxPositions: 8 }, money],
    ["no risk settings yet", {}, money],
    ["a cap too small for the least size", { maxLeverage: 2, maxCapitalQuote: 2, maxPositions: 3 }, { leverage: 2, budgetUsdt: 6, maxPositions: 3, maxSizeUsdt: 5 }],
  ])("%s", (_, caps, want) => {
    expect(withinRisk(money, caps)).toEqual(want);
  });

  it("every default an untouched form opens with passes the entry checks of its level", () => {
    for (const caps of [cautious, { maxLeverage: 3, maxCapitalQuote: 40, maxPositions: 5 }, { maxLeverage: 5, maxCapitalQuote: 60, maxPositions: 8 }]) {
      const f = { ...TV_DEFAULTS, ...withinRisk(TV_DEFAULTS, caps) };
      const lev = Math.min(f.leverage, caps.maxLeverage);
      expect(f.maxSizeUsdt / lev).toBeLessThanOrEqual(caps.maxCapitalQuote);
      expect(marginPerPosition(f.budgetUsdt, f.maxPositions)).toBeLessThanOrEqual(caps.maxCapitalQuote);
      expect(f.budgetUsdt).toBeGreaterThanOrEqual(f.maxSizeUsdt / lev);
      expect(f.maxPositions).toBeLessThanOrEqual(caps.maxPositions);
      expect(entryMargin(f, caps)?.over).toBe(false);
    }
  });

  it("names the margin an entry at max size holds against the cap, at the leverage in force", () => {
    expect(entryMargin({ maxSizeUsdt: 50, leverage: 2 }, { maxCapitalQuote: 20, maxLeverage: 2 })).toEqual({ margin: 25, size: 50, leverage: 2, cap: 20, most: 40, over: true });
    expect(entryMargin({ maxSizeUsdt: 50, leverage: 5 }, { maxCapitalQuote: 20, maxLeverage: 2 })?.leverage).toBe(2);
    expect(entryMargin({ maxSizeUsdt: 40, leverage: 2 }, { maxCapitalQuote: 20 })?.over).toBe(false);
    expect(entryMargin({ maxSizeUsdt: 40, leverage: 2 }, { maxCapitalQuote: null })).toBeNull();
  });
});
