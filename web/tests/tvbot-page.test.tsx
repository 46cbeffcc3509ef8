// The TradingView bot page against a fake shell: what Save and Start send,
// the passphrase choices, and the pair minimum check.
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { TvBotPage } from "../src/app/pages/TvBotPage";
import { resetControls } from "../src/features/bots/control";
import type { VaultStore } from "../src/data/vault/store";
import { resetUndoQueue } from "../src/lib/undo";
import { installFakeShell, type FakeShell } from "./fakeShell";
import { inEnglish, QUIET_DESK, renderInDesk, routeTo, settler, tearDown, typeInto } from "./harness/page";

inEnglish();

const BASE_STATUS = {
  liveTradingEnabled: true,
  binanceIsProduction: true,
  futures: null,
  spot: null,
  pump: null,
  tradingview: null as Record<string, unknown> | null,
  futuresRunning: false,
  spotRunning: false,
  pumpRunning: false,
  tradingviewRunning: false,
  openPositions: [] as unknown[],
  marks: [],
  recentSkips: [],
  killSwitchTripped: false,
  btcRegime: "normal",
};

const SAVED = {
  kind: "tradingview",
  mode: "paper",
  live: false,
  exchangeId: "binance",
  maxPositions: 2,
  leverage: 2,
  symbols: ["BTCUSDT"],
  sizing: "fixed",
  capital: 50,
  tv: { name: "Breakout", budgetUsdt: 100, maxSizeUsdt: 40, maxOpensPerDay: 10, staleS: 30, priceGuardPct: 0.5, requirePrice: true, passphraseHash: "salted" },
};

const DEFAULT_CONFIG = { kind: "tradingview", exchangeId: "binance", maxPositions: 1, leverage: 1, symbols: [], sizing: "fixed", capital: 20, mode: "paper" };

let fake: FakeShell;
let status: typeof BASE_STATUS;
let root: Root | null = null;
let host: HTMLDivElement;

function answers(): Record<string, unknown> {
  return {
    ...QUIET_DESK,
    bot_status: () => status,
    bot_default_config: DEFAULT_CONFIG,
    bot_configure: (a: { config: Record<string, unknown> }) => {
      status = { ...status, tradingview: a.config };
      return status;
    },
    bot_start: () => {
      status = { ...status, tradingviewRunning: true };
      return status;
    },
    trades_list: [],
    trades_stats: { totalTrades: 0, wins: 0, losses: 0, netPnlQuote: 0, todayPnlQuote: 0 },
    trades_stats_by_bot: [],
    risk_get: {
      limits: { level: "balanced", maxLeverage: 5, maxConcurrentPositions: 3, dailyLossLimitPct: 6 },
      balance: 1000,
      maxCapitalQuote: 0,
      closeOnStop: false,
      dailyLossOverridePct: null,
      dailyLossOverrideCapped: false,
      effectiveDailyLossPct: 6,
      viewThresholds: { sameDirectionPct: 60, singleCoinPct: 40, stress20Pct: 30 },
    },
    exchange_list: [
      { id: "binance", name: "Binance", supportsFutures: true },
      { id: "bybit", name: "Bybit", supportsFutures: true },
      { id: "kraken", name: "Kraken", supportsFutures: false },
    ],
  };
}

beforeEach(() => {
  resetControls();
  resetUndoQueue();
  status = { ...BASE_STATUS };
  vault = vaultWith([]);
  fake = installFakeShell(answers());
  host = document.createElement("div");
  document.body.appendChild(host);
});

afterEach(async () => {
  await tearDown(root, host, fake);
  root = null;
});

const vaultWith = (credentials: unknown[]) => ({ credentials, keysLoaded: 1, status: { state: "unlocked" } }) as unknown as VaultStore;
let vault = vaultWith([]);

const settle = settler(10);

async function show() {
  // Wide enough for the right pane to be open.
  Object.defineProperty(window, "innerWidth", { value: 1400, configurable: true });
  routeTo("#/bots/tradingview");
  root = await renderInDesk(host, <TvBotPage />, vault);
  await settle(() => fake.calls.some((c) => c.name === "risk_get") && (host.textContent ?? "").includes("The risk level allows"));
}

const button = (text: string) => [...host.querySelectorAll("button")].find((b) => b.textContent?.trim() === text) as HTMLButtonElement | undefined;
const field = (label: string) => {
  const l = [...host.querySelectorAll("label")].find((x) => x.textContent === label)!;
  return document.getElementById(l.htmlFor) as HTMLInputElement;
};

const type = (input: HTMLInputElement, value: string) => typeInto(input, value);

const configured = () => fake.calls.filter((c) => c.name === "bot_configure").map((c) => (c.args as { config: Record<string, unknown> }).config);

describe("TradingView bot page", () => {
  it("saves a new bot on the default configuration with the typed limits", async () => {
    await show();
    await settle(() => fake.calls.some((c) => c.name === "bot_default_config"));
    expect(fake.calls.find((c) => c.name === "bot_default_config")?.args).toEqual({ kind: "tradingview", exchangeId: "binance" });
    expect(host.textContent).toContain("Not saved yet");
    await type(field("Allow list"), "btcusdt; ethusdt, BTCUSDT");
    await type(field("Budget"), "1,200.5");
    await act(async () => button("Save")!.click());
    await settle(() => configured().length > 0);
    expect(configured()).toEqual([
      {
        ...DEFAULT_CONFIG,
        maxPositions: 3,
        leverage: 3,
        symbols: ["BTCUSDT", "ETHUSDT"],
        capital: 400.16,
        tv: { name: "TradingView", budgetUsdt: 1200.5, maxSizeUsdt: 50, maxOpensPerDay: 10, staleS: 30, priceGuardPct: 0.5, requirePrice: true },
      },
    ]);
  });

  it("opens a new bot inside the cautious level's leverage cap and a new install's capital cap, so Save takes it untouched", async () => {
    fake.answers.risk_get = {
      ...(answers().risk_get as Record<string, unknown>),
      limits: { level: "cautious", maxLeverage: 2, maxConcurrentPositions: 3, dailyLossLimitPct: 2 },
      maxCapitalQuote: 20,
    };
    await show();
    await settle(() => fake.calls.some((c) => c.name === "bot_default_config") && !button("Save")!.disabled);
    expect(field("Max leverage").value).toBe("2");
    expect(field("Max size per alert").value).toBe("40");
    expect(host.textContent).toContain("An alert at max size holds 20 USDT of margin (40 USDT at 2x); the risk level allows 20 USDT per position.");
    expect(host.textContent).not.toContain("would be refused");
    expect(button("Save")!.disabled).toBe(false);
    await act(async () => button("Save")!.click());
    await settle(() => configured().length > 0);
    const saved = configured()[0];
    expect(saved.leverage).toBe(2);
    expect(saved.capital).toBe(20);
    expect((saved.tv as Record<string, unknown>).budgetUsdt).toBe(60);
    // An alert without a size opens at max size: its margin must fit the cap.
    expect((saved.tv as Record<string, unknown>).maxSizeUsdt).toBe(40);
    expect(host.textContent).not.toContain("Leverage: 1 to 2x");
  });

  it("warns before Save when an alert at max size would be refused at the risk level, and Save still takes it", async () => {
    fake.answers.risk_get = {
      ...(answers().risk_get as Record<string, unknown>),
      limits: { level: "cautious", maxLeverage: 2, maxConcurrentPositions: 3, dailyLossLimitPct: 2 },
      maxCapitalQuote: 20,
    };
    status = { ...status, tradingview: { ...SAVED, tv: { ...SAVED.tv, maxSizeUsdt: 50 } } };
    await show();
    const warning = () => host.querySelector(".oe-tvbot__banner")?.textContent ?? "";
    await settle(() => warning() !== "");
    expect(warning()).toBe(
      "An alert without a size would be refused: at max size it holds 25 USDT of margin (50 USDT at 2x), above the risk level's cap of 20 USDT per position. A max size up to 40 USDT fits.",
    );
    await type(field("Max size per alert"), "40");
    expect(warning()).toBe("");
    await type(field("Max size per alert"), "50");
    expect(button("Save")!.disabled).toBe(false);
  });

  it("blocks Save and Start while a field is invalid or a check fails, and names why", async () => {
    status = { ...status, tradingview: SAVED };
    await show();
    await type(field("Max concurrent positions"), "2.5");
    expect(host.textContent).toContain("Enter a whole number.");
    expect(button("Save")!.disabled).toBe(true);
    expect(host.textContent).toContain("The settings cannot be saved yet: check the fields marked in red.");
    await type(field("Max concurrent positions"), "2");
    await type(field("Max leverage"), "8");
    expect(host.textContent).toContain("Leverage: 1 to 5x");
    expect(button("Save")!.disabled).toBe(true);
    expect(button("Start")!.disabled).toBe(true);
    await type(field("Max leverage"), "4");
    // A budget the page shows as too small is not saved, nor started with.
    await type(field("Budget"), "9");
    expect(host.textContent).toContain("Minimum 10 USDT needed: one alert at max size (40 USDT, 4x) holds that much margin");
    expect(button("Save")!.disabled).toBe(true);
    expect(button("Start")!.disabled).toBe(true);
    await type(field("Budget"), "10");
    expect(button("Save")!.disabled).toBe(false);
  });

  it("starts a paper bot by saving the form, then starting it", async () => {
    status = { ...status, tradingview: SAVED };
    await show();
    await type(field("Max entries per day"), "12");
    await act(async () => button("Start")!.click());
    await settle(() => fake.calls.some((c) => c.name === "bot_start"));
    const names = fake.calls.map((c) => c.name).filter((n) => n === "bot_configure" || n === "bot_start");
    expect(names).toEqual(["bot_configure", "bot_start"]);
    expect((configured()[0].tv as Record<string, unknown>).maxOpensPerDay).toBe(12);
    await settle(() => (host.textContent ?? "").includes("Running."));
    expect(host.textContent).toContain("Running.");
  });

  it.each([
    ["a paper bot with a passphrase", { ...SAVED }, "Keep", false],
    ["a live bot with a passphrase", { ...SAVED, mode: "live" }, "Keep", true],
    ["a bot without a passphrase", { ...SAVED, tv: { ...SAVED.tv, passphraseHash: undefined } }, "None", true],
  ])("passphrase choices of %s", async (_, saved, keepLabel, removeOff) => {
    status = { ...status, tradingview: saved };
    await show();
    const group = host.querySelector('[role="radiogroup"][aria-label="Passphrase"]')!;
    const opts = [...group.querySelectorAll<HTMLButtonElement>('[role="radio"]')];
    expect(opts.map((o) => o.textContent)).toEqual([keepLabel, "Set new", "Remove"]);
    expect(opts[2].disabled).toBe(removeOff);
  });

  it("sends a new passphrase once, then returns to keeping it", async () => {
    status = { ...status, tradingview: SAVED };
    await show();
    await act(async () => button("Set new")!.click());
    await type(field("New passphrase"), "  hunter2  ");
    await act(async () => button("Save")!.click());
    await settle(() => configured().length > 0);
    expect((configured()[0].tv as Record<string, unknown>).passphrase).toBe("hunter2");
    await settle(() => !host.textContent?.includes("New passphrase"));
    expect(host.textContent).not.toContain("New passphrase");
  });

  it.each([
    ["an order minimum above the max size", { symbol: "ETHUSDT", status: "ok", price: 3000, minQty: 0.001, minNotional: 20, minUsdt: 60 }, [
      "ETHUSDT: at least 60 USDT per order (0.001 at 3,000)",
      "Above this bot's max size per alert (40 USDT): alerts for ETHUSDT are refused until max size is at least 60 USDT.",
    ]],
    ["an order minimum within the max size", { symbol: "ETHUSDT", status: "ok", price: 3000, minQty: 0.001, minNotional: 20, minUsdt: 20 }, ["ETHUSDT: at least 20 USDT per order (0.001 at 3,000)"]],
    ["a pair that is not one", { symbol: "ETHUSDT", status: "invalid" }, ["Enter a USDT pair, e.g. BTCUSDT"]],
    ["no answer from Binance", { symbol: "ETHUSDT", status: "unavailable" }, ["Binance did not answer. Try again."]],
    ["a failed call", () => Promise.reject("tvBadResponse"), ["Binance did not answer. Try again."]],
  ])("minimum check: %s", async (_, answer, lines) => {
    status = { ...status, tradingview: SAVED };
    fake.answers.tv_symbol_minimum = answer;
    await show();
    expect(host.textContent).toContain("Type a pair to see the smallest order Binance takes for it now.");
    const input = field("Binance minimum per pair");
    await type(input, " ethusdt ");
    await act(async () => {
      input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    });
    await settle(() => fake.calls.some((c) => c.name === "tv_symbol_minimum") && !button("Check")!.disabled);
    expect(fake.calls.find((c) => c.name === "tv_symbol_minimum")?.args).toEqual({ symbol: "ETHUSDT" });
    const shown = [...host.querySelectorAll(".oe-tvmin__result p")].map((p) => p.textContent);
    expect(shown).toEqual(lines);
  });

  it("a start with Live chosen for a paper bot saves, shows the terms and waits for LIVE before anything starts", async () => {
    status = { ...status, tradingview: { ...SAVED, tv: { ...SAVED.tv, requirePrice: false, passphraseHash: undefined } } };
    vault = vaultWith([{ exchangeId: "binance", permission: "tradeOnly" }]);
    fake.answers.bot_live_terms = { venue: "binance", marginAtRiskUsdt: 80, maxNotionalUsdt: 40, leverage: 2, positions: 2, pilotCount: 3, pilotNotionalUsdt: 50 };
    fake.answers.bot_set_live = (a: { enabled: boolean }) => {
      status = { ...status, tradingview: { ...(status.tradingview as object), mode: "live", live: a.enabled } };
      return status;
    };
    await show();
    const live = host.querySelector<HTMLButtonElement>('[role="radiogroup"][aria-label="Mode"] [data-value="live"]')!;
    expect(live.disabled).toBe(false);
    await act(async () => live.click());
    expect(host.textContent).toContain("Recommended for Live: without price the price guard cannot run.");
    expect(host.textContent).toContain("Real money needs a passphrase.");
    await act(async () => button("Start with real money")!.click());
    await settle(() => !!host.querySelector('[role="alertdialog"]'));
    const sent = () => fake.calls.map((c) => c.name).filter((n) => n.startsWith("bot_") && n !== "bot_status");
    expect(sent()).toEqual(["bot_configure", "bot_live_terms"]);
    expect(host.textContent).toContain("Type LIVE in the dialog to arm this bot for the session. It starts right after.");

    const dialog = host.querySelector<HTMLFormElement>('[role="alertdialog"]')!;
    const confirm = dialog.querySelector<HTMLButtonElement>('button[type="submit"]')!;
    await type(dialog.querySelector<HTMLInputElement>(".oe-dialog__wordfield")!, "live");
    expect(confirm.disabled).toBe(true);
    expect(sent()).toEqual(["bot_configure", "bot_live_terms"]);
    await type(dialog.querySelector<HTMLInputElement>(".oe-dialog__wordfield")!, "LIVE");
    await act(async () => confirm.click());
    await settle(() => fake.calls.some((c) => c.name === "bot_start"));
    expect(sent()).toEqual(["bot_configure", "bot_live_terms", "bot_set_live", "bot_start"]);
    expect(fake.calls.find((c) => c.name === "bot_set_live")?.args).toEqual({ kind: "tradingview", enabled: true, confirmation: "LIVE", atRiskUsdt: 80 });
  });

  it("a live bot keeps its exchange and offers no Remove", async () => {
    status = { ...status, tradingview: { ...SAVED, mode: "live", live: true } };
    await show();
    expect((field("Exchange") as unknown as HTMLSelectElement).disabled).toBe(true);
    expect(host.textContent).toContain("The exchange stays fixed while this bot trades real money or holds real positions.");
    expect(button("Remove")!.disabled).toBe(true);
  });
});
