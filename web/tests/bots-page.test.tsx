// The bots list and the dashboard against a fake shell: what they show of the
// configured bots, and the bulk actions they send.
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { BotsPage } from "../src/app/pages/BotsPage";
import { DashboardPage } from "../src/app/pages/DashboardPage";
import { resetControls } from "../src/features/bots/control";
import type { VaultStore } from "../src/data/vault/store";
import { pendingUndoIds, resetUndoQueue } from "../src/lib/undo";
import { navigate } from "../src/router/router";
import { installFakeShell, type FakeShell } from "./fakeShell";
import { inEnglish, QUIET_DESK, renderInDesk, routeTo, settler, tearDown } from "./harness/page";
import { blank } from "./harness/records";

inEnglish();

const STATUS = {
  liveTradingEnabled: false,
  binanceIsProduction: false,
  futures: null,
  spot: null,
  pump: null,
  tradingview: { kind: "tradingview", exchangeId: "binance", maxPositions: 2, symbols: [], tv: { name: "Breakout", budgetUsdt: 40, maxSizeUsdt: 20 } },
  pine: { kind: "pine", exchangeId: "binance", maxPositions: 1, symbols: ["ETHUSDT"], pine: { name: "Trend", budgetUsdt: 30 } },
  futuresRunning: false,
  spotRunning: false,
  pumpRunning: false,
  tradingviewRunning: true,
  pineRunning: false,
  openPositions: [],
  marks: [],
  recentSkips: [],
  killSwitchTripped: false,
  btcRegime: "normal",
};

let fake: FakeShell;
let root: Root | null = null;
let host: HTMLDivElement;

beforeEach(() => {
  resetControls();
  resetUndoQueue();
  window.localStorage.removeItem("ovald-fenu-bots-sort");
  fake = installFakeShell({
    ...QUIET_DESK,
    bot_status: STATUS,
    bot_stop: () => ({ ...STATUS, tradingviewRunning: false }),
    trades_list: [],
    trades_stats: { totalTrades: 0, wins: 0, losses: 0, netPnlQuote: 0, todayPnlQuote: -30 },
    trades_stats_by_bot: [blank("BotStats", { botKind: "tradingview", stats: { totalTrades: 4, wins: 3, losses: 1, netPnlQuote: 7.5, todayPnlQuote: 0 } })],
    risk_get: {
      limits: { level: "balanced", maxLeverage: 5, maxConcurrentPositions: 3, dailyLossLimitPct: 6 },
      balance: 1000,
      maxCapitalQuote: 100,
      closeOnStop: false,
      dailyLossOverridePct: null,
      dailyLossOverrideCapped: false,
      effectiveDailyLossPct: 6,
      viewThresholds: { sameDirectionPct: 60, singleCoinPct: 40, stress20Pct: 30 },
    },
  });
  host = document.createElement("div");
  document.body.appendChild(host);
});

afterEach(async () => {
  await tearDown(root, host, fake);
  root = null;
  resetUndoQueue();
});

const settle = settler(20);

let vault = { credentials: [], keysLoaded: 1, status: { state: "unlocked" } } as unknown as VaultStore;

async function show(page: React.ReactNode, hash: string) {
  routeTo(hash);
  root = await renderInDesk(host, page, vault);
  await settler(20)(() => !!host.textContent?.includes("Breakout"));
}

const button = (text: string) => [...host.querySelectorAll("button")].find((b) => b.textContent?.startsWith(text)) as HTMLButtonElement | undefined;

describe("bots list", () => {
  it("shows both signal bots with their figures, and a state from the route filters them", async () => {
    await show(<BotsPage />, "#/bots");
    const text = host.textContent ?? "";
    expect(text).toContain("Breakout");
    expect(text).toContain("Trend");
    expect(text).toContain("All pairs");
    expect(text).toContain("ETHUSDT");
    expect(text).toContain("+7.50");
    await act(async () => {
      navigate("/bots?state=running", true);
    });
    expect(host.textContent).toContain("Breakout");
    expect(host.textContent).not.toContain("Trend");
    await act(async () => {
      navigate("/bots?state=needsArm", true);
    });
    expect(host.textContent).toContain("No bots match these filters");
    expect([...host.querySelectorAll('button[aria-pressed="true"]')].map((b) => b.textContent)).toEqual(["Live: not armed, needs arming0"]);
  });

  it("bulk actions: stop sends only the running bot; delete queues only the deletable one", async () => {
    await show(<BotsPage />, "#/bots");
    const selectAll = [...host.querySelectorAll("label")].find((l) => l.textContent === "Select all bots")!.querySelector("input")!;
    await act(async () => selectAll.click());
    expect(host.textContent).toContain("Selected: 2");
    expect(button("Delete selected")?.textContent).toBe("Delete selected (1)");
    await act(async () => button("Delete selected")!.click());
    expect([...pendingUndoIds()]).toEqual(["pine"]);
    expect(host.textContent).not.toContain("Trend");
    await act(async () => selectAll.click());
    await act(async () => button("Stop selected")!.click());
    expect(fake.calls.filter((c) => c.name === "bot_stop").map((c) => c.args)).toEqual([{ kind: "tradingview" }]);
  });
});

describe("dashboard", () => {
  it("lists the configured bots with their record, and the daily stop's use of its limit", async () => {
    // Wide enough for the right pane to be open.
    Object.defineProperty(window, "innerWidth", { value: 1400, configurable: true });
    await show(<DashboardPage />, "#/dashboard");
    await settle(() => !!host.textContent?.includes("-60.00"));
    const text = host.textContent ?? "";
    expect(text).toContain("Bot performance");
    expect(text).toContain("Breakout");
    expect(text).toContain("3 won · 1 lost · 75%");
    expect(text).toContain("No closed trades");
    expect(text).toContain("-60.00 USDT (6.0%)");
    expect(text).toContain("50%");
    expect(text).toContain("Paper bots running1");
  });

  it("shows the exchange account of the first venue with a key", async () => {
    Object.defineProperty(window, "innerWidth", { value: 1400, configurable: true });
    vault = { credentials: [{ exchangeId: "binance" }], keysLoaded: 1, status: { state: "unlocked" } } as unknown as VaultStore;
    fake.answers.exchange_account = {
      totalWalletBalance: 1234.5,
      availableBalance: 1000,
      totalUnrealizedPnl: 0,
      positions: [{ symbol: "BTCUSDT", positionAmt: 0.01, entryPrice: 1, unrealizedPnl: 0 }],
    };
    fake.answers.app_info = { identifier: "com.example.app" };
    await show(<DashboardPage />, "#/dashboard");
    await settle(() => !!host.textContent?.includes("1,234.50"));
    expect(host.textContent).toContain("Exchange account (real)");
    expect(host.textContent).toContain("Wallet balance1,234.50 USDT");
    expect(fake.calls.find((c) => c.name === "exchange_account")?.args).toEqual({ exchangeId: "binance" });
  });
});

describe("a store that does not open", () => {
  const EMPTY = { ...STATUS, tradingview: null, pine: null, tradingviewRunning: false, tradingBlocked: "storeOpenFailed" };
  const failing = () => {
    throw "storeOpenFailed";
  };
  beforeEach(() => {
    fake.answers.bot_status = EMPTY;
    fake.answers.strategy_list = failing;
    fake.answers.strategy_risk_get = failing;
    fake.answers.strategy_pnl = failing;
  });

  it.each([
    ["the bots list", <BotsPage key="bots" />, "#/bots", "No bots"],
    ["the dashboard", <DashboardPage key="dashboard" />, "#/dashboard", "No bots yet"],
  ])("%s says the store failed instead of showing no bots", async (_name, page, hash, none) => {
    routeTo(hash);
    root = await renderInDesk(host, page, vault);
    const want = "The local database could not be opened";
    await settle(() => !!host.textContent?.includes(want));
    const alert = [...host.querySelectorAll('[role="alert"]')].map((e) => e.textContent ?? "");
    expect(alert.some((a) => a.includes(want))).toBe(true);
    expect(host.textContent).not.toContain(none);
  });
});
