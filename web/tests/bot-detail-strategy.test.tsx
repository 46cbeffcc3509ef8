// The strategy bot page against a fake shell: tabs from the address, the
// "Real vs paper" tab, "Use this stop", and the note texts.
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { BotDetailPage } from "../src/features/botdetail/BotDetailPage";
import { lacksStop, offeredTabs, paperBelowLiveText, strategyNoteText } from "../src/features/botdetail/strategy";
import { strategyStateText } from "../src/features/botdetail/stateText";
import { resetControls } from "../src/features/bots/control";
import type { LiveView } from "../src/data/strategy/types";
import type { VaultStore } from "../src/data/vault/store";
import { t } from "../src/i18n";
import { resetUndoQueue } from "../src/lib/undo";
import { installFakeShell, type FakeShell } from "./fakeShell";
import { inEnglish, QUIET_DESK, renderInDesk, routeTo, settler, tearDown } from "./harness/page";
import { blank, type Some } from "./harness/records";

inEnglish();

const ID = "sb_abcdefgh2345";
const NOW = Date.now();

const liveView = (over: Some<LiveView> = {}): LiveView =>
  blank("LiveView", { botId: ID, symbol: "BTCUSDT", enabled: false, armed: false, halted: null, realQty: 0, cycles: [], ...over });

describe("strategy note text", () => {
  const tt = (k: string, o?: Record<string, unknown>) => t(k, o);
  it.each([
    ["cycleClosed", "tp|4|1.5|0.15", "Cycle #4 closed (take profit): +1.50 USDT (+0.15% of budget), fees included"],
    ["cycleClosed", "sl|x|1|2", "Cycle closed: stop loss"],
    ["cycleClosed", "", "Cycle closed: —"],
    ["symbolMinimumNotMet", "", "The bot's orders are under the symbol's minimum order of ? USDT: the bot is stopped."],
    ["symbolMinimumNotMet", "5", "The bot's orders are under the symbol's minimum order of 5 USDT: the bot is stopped."],
    ["waitingPriceCross", "100.5|down", "Waiting for the price to fall to 100.50 or less"],
    ["waitingPriceCross", "100.5|up", "Waiting for the price to reach 100.50 or more"],
    ["liveHaltedPositionOpen", "0.01 BTC", "Live halted with a real position open: 0.01 BTC"],
    ["priceStale", "", "Price feed older than 3 minutes"],
    ["somethingNew", "x", "somethingNew"],
  ])("%s %s", (key, detail, want) => {
    expect(strategyNoteText(tt, { key, detail, atMs: NOW - 3_600_000 }, undefined, NOW)).toBe(want);
  });

  it("a closed cycle of a bot live now reads pending until its live result arrives, then the real result", () => {
    const note = { key: "cycleClosed", detail: "tp|7|2|0.2", atMs: NOW - 60_000 };
    expect(strategyNoteText(tt, note, { liveNow: true, view: liveView({ enabled: true }) }, NOW)).toContain("exchange result pending sync");
    const known = liveView({ enabled: true, cycles: [blank("RealCycle", { seq: 7, closed: true, netUsdt: 0.4, sim: null })] });
    expect(strategyNoteText(tt, note, { liveNow: true, view: known }, NOW)).toContain("+0.40 USDT (real)");
    expect(strategyNoteText(tt, { ...note, atMs: NOW - 900_000 }, { liveNow: true, view: liveView({ enabled: true }) }, NOW)).toContain("no exchange order");
  });

  it("a failed store note carries its translated detail", () => {
    expect(strategyNoteText(tt, { key: "storeWriteFailed", detail: "deleteCheckFailed", atMs: 0 })).toMatch(/ \(Delete refused: the record of real entries in flight could not be read\.\)$/);
  });
});

describe("strategy state text", () => {
  const tt = (k: string, o?: Record<string, unknown>) => t(k, o);
  const base = { acceptingNewCycles: false, openCycle: null, stopPause: null, deadReason: null };
  // A refusal that kept the bot stopped at start-up is its reason on the page.
  it.each([
    ["stopped by a refusal", { runState: "stopped", pauseReason: "riskConfigUnreadable" }, "Stopped: Risk settings could not be read: save them on the risk page."],
    ["paused by a refusal", { runState: "paused", pauseReason: "riskConfigUnreadable" }, "Paused: Risk settings could not be read: save them on the risk page."],
    ["stopped", { runState: "stopped", pauseReason: null }, "Stopped"],
  ])("%s", (_name, over, want) => {
    expect(strategyStateText(tt, { ...base, ...over } as Parameters<typeof strategyStateText>[1])).toBe(want);
  });
});

describe("strategy page rules", () => {
  it.each([
    [{ symbolRules: "unavailable", symbolMinOrder: 100, minOrder: 5 }, 200, null],
    [{ symbolRules: "ok", symbolMinOrder: 5, minOrder: 6 }, 200, null],
    [{ symbolRules: "ok", symbolMinOrder: 100, symbolMinPrice: 60000, minOrder: 5 }, 200, "Paper only: Binance takes no BTCUSDT order under 100 USDT (at 60,000)"],
    [{ symbolRules: "ok", symbolMinOrder: 100, symbolMinPrice: 60000, minOrder: 5, paperMinOrder: 8, liveMinBudget: 400 }, 200, "Live needs a budget of at least 400.00 USDT."],
    [{ symbolRules: "ok", symbolMinOrder: 100, symbolMinPrice: 60000, minOrder: 5, liveMinBudget: 400 }, 399.996, null],
  ] as const)("paper below live: %o at %s", (floor, budget, want) => {
    const text = paperBelowLiveText((k, o) => t(k, o), floor as never, budget, "BTCUSDT");
    if (want === null) expect(text).toBeNull();
    else expect(text).toContain(want);
  });

  it("Real vs paper is offered only while live or with live fills", () => {
    expect(offeredTabs(null)).not.toContain("real");
    expect(offeredTabs(liveView())).not.toContain("real");
    expect(offeredTabs(liveView({ enabled: true }))).toContain("real");
    expect(offeredTabs(liveView({ realQty: -0.1 }))).toContain("real");
    expect(offeredTabs({ ...liveView(), fills: 3 })).toContain("real");
  });

  it.each([
    [{ kind: "dca", slPct: null }, true],
    [{ kind: "dca", slPct: 0 }, true],
    [{ kind: "dca", slPct: 4 }, false],
    [{ kind: "dca", slPct: null, stopMarginPct: 20 }, false],
    [{ kind: "grid", stopOutPct: null, slPct: 3 }, true],
    [{ kind: "grid", stopOutPct: 2 }, false],
  ] as const)("stop of %o missing: %s", (params, want) => {
    expect(lacksStop({ params: params as never })).toBe(want);
  });
});

const VIEW = {
  id: ID,
  name: "DCA BTCUSDT #1",
  kind: "dca",
  symbol: "BTCUSDT",
  market: "futures",
  side: "long",
  leverage: 2,
  budget: 200,
  equity: 210,
  exchangeId: "binance",
  createdAt: NOW - 86_400_000,
  runState: "inCycle",
  acceptingNewCycles: true,
  openCycle: {
    seq: 3,
    openedAt: NOW - 3_600_000,
    anchorPrice: 60000,
    avgEntry: 59500,
    signedQty: 0.004,
    notional: 238,
    margin: 119,
    reserved: 150,
    unrealizedQuote: 2.5,
    feesQuote: 0.1,
    fundingQuote: 0,
    maxAdversePct: -1.2,
  },
  realizedQuote: 7.5,
  realizedPct: 3.75,
  mtmPct: 1.25,
  drawdownPct: -0.5,
  maxDrawdownPct: -2,
  cyclesDone: 2,
  utilisationInPosition: 0.4,
  utilisationCommitted: 0.6,
  markPrice: 60100,
  markTs: NOW - 30_000,
  presetId: null,
  lastNote: { atMs: NOW - 1000, botId: ID, symbol: "BTCUSDT", key: "priceStale", detail: "" },
};

const CONFIG = {
  name: "DCA BTCUSDT #1",
  exchangeId: "binance",
  market: "futures",
  symbol: "BTCUSDT",
  side: "long",
  budget: 200,
  leverage: 2,
  portfolioBreaker: true,
  params: { kind: "dca", slPct: null, tpPct: 1 },
};

let fake: FakeShell;
let root: Root | null = null;
let host: HTMLDivElement;

beforeEach(() => {
  resetControls();
  resetUndoQueue();
  fake = installFakeShell({
    ...QUIET_DESK,
    bot_status: { liveTradingEnabled: false, binanceIsProduction: false, openPositions: [], recentSkips: [] },
    trades_list: [],
    trades_stats: null,
    trades_stats_by_bot: [],
    strategy_list: [VIEW],
    strategy_notes: [
      { atMs: NOW - 1000, botId: ID, symbol: "BTCUSDT", key: "priceStale", detail: "" },
      { atMs: NOW - 500, botId: "sb_otherbot23456", symbol: "ETHUSDT", key: "cooldown", detail: "" },
      { atMs: NOW - 2000, botId: "", symbol: "", key: "btcBreak", detail: "" },
    ],
    strategy_detail: { config: CONFIG, view: VIEW },
    strategy_stats: { cycles: 2, winRate: 0.5, meanCycleReturnPct: 1.2, medianCycleReturnPct: 1.1, returnPerDayOfCapitalPct: 0.05, feesPctOfBudget: 0.2, fundingPctOfBudget: 0, safetyOrdersFilledMean: 1.5, exits: { tp: 1, sl: 1 } },
    strategy_equity: [],
    strategy_tails: [{ botId: ID, worstAdversePct: -3, liquidations: 0, longestCycleMs: 7_200_000, openSince: NOW - 3_600_000, totalAtLiveCostsQuote: 8, liveCostGapQuote: -2 }],
    strategy_live_report: {
      rows: [{ ts: NOW - 60_000, seq: 3, side: "buy", kind: "open", realQty: 0.001, realPrice: 60010, simPrice: 60000, slippageBps: 1.7, slippageUsdt: 0.01, delayS: 2 }],
      summary: { matched: 1, unmatched: 0, avgSlippageBps: 1.7, slippageUsdt: 0.01, avgDelayS: 2, feesEstUsdt: 0.03 },
    },
    exchange_list: [],
  });
  host = document.createElement("div");
  document.body.appendChild(host);
});

afterEach(async () => {
  await tearDown(root, host, fake);
  root = null;
});

const vault = { credentials: [], keysLoaded: 1, status: { state: "unlocked" } } as unknown as VaultStore;

const settle = settler(20);

async function show(hash: string, until: string) {
  routeTo(hash);
  root = await renderInDesk(host, <BotDetailPage botId={ID} />, vault);
  await settle(() => !!host.textContent?.includes(until));
}

const tabs = () => [...host.querySelectorAll('[role="tab"]')].map((b) => `${b.textContent}${b.getAttribute("aria-selected") === "true" ? "*" : ""}`);
const button = (text: string) => [...host.querySelectorAll("button")].find((b) => b.textContent === text) as HTMLButtonElement | undefined;

describe("strategy bot page", () => {
  it("an unknown tab shows the overview; a paper bot without live fills is not offered Real vs paper", async () => {
    Object.defineProperty(window, "innerWidth", { value: 1400, configurable: true });
    await show(`#/bots/${ID}?tab=bogus`, "Mean cycle return");
    expect(tabs()).toEqual(["Overview*", "Cycles", "Orders", "Fills", "Settings", "Log"]);
    const text = host.textContent ?? "";
    expect(text).toContain("Total (closed + open)i+5.00%+10.00 USDT");
    expect(text).toContain("Total at live costsi+4.00%+8.00 USDT");
    expect(text).toContain("Running · In cycle");
    expect(text).toContain("New cyclesAllowed");
    expect(text).toContain("Last notePrice feed older than 3 minutes");
    expect(text).toContain("Open cycle #3");
    expect(text).toContain("Win rate50.0%");
    expect(text).toContain("Exits: take profit1");
    expect(text).toContain("No equity recorded yet.");
  });

  it("Bot facts name the preset a bot was made from", async () => {
    fake.answers.strategy_detail = { config: { ...CONFIG, presetId: "dca_long_classic" }, view: { ...VIEW, presetId: "dca_long_classic" } };
    Object.defineProperty(window, "innerWidth", { value: 1400, configurable: true });
    await show(`#/bots/${ID}`, "Mean cycle return");
    const row = [...host.querySelectorAll(".oe-facts__row")].find((r) => r.querySelector("dt")?.textContent === "Preset")!;
    expect(row.querySelector("dd")?.textContent).toBe("DCA Long Classic");
  });

  it("a link naming Real vs paper still shows the report, with no tab of the strip selected", async () => {
    await show(`#/bots/${ID}?tab=real`, "Matched fills");
    expect(tabs().some((x) => x.endsWith("*"))).toBe(false);
    expect(host.textContent).toContain("Matched fills1 / 1");
    expect(host.textContent).toContain("+1.7 bps");
    expect(fake.calls.find((c) => c.name === "strategy_live_report")?.args).toEqual({ id: ID });
  });

  it("a live bot is offered Real vs paper, and its settings tab only warns", async () => {
    fake.answers.strategy_live_status = [liveView({ enabled: true, armed: true })];
    await show(`#/bots/${ID}?tab=settings`, "Real money is on for this bot");
    expect(tabs()).toContain("Real vs paper");
    expect(tabs()).toContain("Settings*");
  });

  it("Use this stop: applied to the open cycle at its price", async () => {
    fake.answers.strategy_apply_stop = { distancePct: 10, marginLossPct: 20, leverage: 2, appliedToOpen: true, price: 53550, side: 1 };
    await show(`#/bots/${ID}`, "No stop-loss set.");
    await act(async () => button("Use this stop")!.click());
    await settle(() => !!host.textContent?.includes("Stop set at"));
    expect(host.textContent).toContain(
      "Stop set at 53,550 (10% below the average entry, at most 20% of margin at 2×). Applies to the open cycle now.",
    );
    expect(fake.calls.filter((c) => c.name === "strategy_apply_stop").map((c) => c.args)).toEqual([{ id: ID }]);
  });

  it("Use this stop: a stop the price already passed is refused with the price named", async () => {
    fake.answers.strategy_apply_stop = () => {
      throw "stopPricePast|53550";
    };
    await show(`#/bots/${ID}`, "No stop-loss set.");
    await act(async () => button("Use this stop")!.click());
    await settle(() => !!host.textContent?.includes("already past"));
    expect(host.textContent).toContain("Price is already past the stop level (53,550). Use Stop and close position, or wait.");
  });

  it("the control bar sits on the page; after a stop-loss pause Resume starts the bot again", async () => {
    const paused = { ...VIEW, runState: "stopped", acceptingNewCycles: false, openCycle: null, stopPause: { atMs: NOW - 60_000, exit: "sl", seq: 2, price: 58000, pnlQuote: -4.2 } };
    fake.answers.strategy_list = [paused];
    fake.answers.strategy_detail = { config: { ...CONFIG, params: { kind: "dca", slPct: 3 } }, view: paused };
    fake.answers.strategy_start = paused;
    await show(`#/bots/${ID}`, "Paused after stop-loss (stop loss)");
    expect(host.textContent).toContain("cycle #2 closed at 58,000");
    expect(host.textContent).toContain("net -4.20 USDT");
    expect(host.textContent).not.toContain("No stop-loss set.");
    expect(host.querySelector('.oe-controlbar [data-action="start"]')).not.toBeNull();
    await act(async () => button("Resume")!.click());
    await settle(() => fake.calls.some((c) => c.name === "strategy_start"));
    expect(fake.calls.filter((c) => c.name === "strategy_start").map((c) => c.args)).toEqual([{ id: ID }]);
  });

  // A bot kept stopped at start for a reason, as the list and its page read it.
  const refusedAtStart = async (over: Record<string, unknown> = {}) => {
    const refused = {
      ...VIEW,
      runState: "stopped",
      acceptingNewCycles: false,
      openCycle: null,
      lastNote: { atMs: NOW - 60_000, botId: ID, symbol: "BTCUSDT", key: "resumeRefused", detail: "riskConfigUnreadable" },
      ...over,
    };
    fake.answers.strategy_list = [refused];
    fake.answers.strategy_detail = { config: { ...CONFIG, params: { kind: "dca", slPct: 3 } }, view: refused };
    await show(`#/bots/${ID}`, "was not resumed at start");
  };

  it("a bot refused its resume at start says why, links the fix and that it waits for Start", async () => {
    await refusedAtStart();
    expect(host.textContent).toContain(
      "This bot was running when the app closed and was not resumed at start: Risk settings could not be read: save them on the risk page. It stays stopped until you press Start.",
    );
    const link = [...host.querySelectorAll(".oe-banner a")].find((a) => a.textContent === "Open Risk & safety");
    expect(link?.getAttribute("href")).toContain("/risk");
    expect(host.querySelector('.oe-controlbar [data-action="start"]')).not.toBeNull();
  });

  it("a refusal at start that another reason replaced names the one that holds now", async () => {
    await refusedAtStart({ pauseReason: "budgetCapReached" });
    const banner = [...host.querySelectorAll(".oe-banner")].find((b) => b.textContent?.includes("was not resumed at start"));
    expect(banner?.textContent).toContain("The budget is over the free room under the strategy budget cap.");
    expect(banner?.textContent).not.toContain("Risk settings could not be read");
  });

  it("the resume banner is gone once the bot runs again", async () => {
    const running = { ...VIEW, lastNote: { atMs: NOW - 60_000, botId: ID, symbol: "BTCUSDT", key: "resumeRefused", detail: "riskConfigUnreadable" } };
    fake.answers.strategy_list = [running];
    fake.answers.strategy_detail = { config: { ...CONFIG, params: { kind: "dca", slPct: 3 } }, view: running };
    await show(`#/bots/${ID}`, "Mean cycle return");
    expect(host.textContent).not.toContain("was not resumed at start");
  });

  it("the strategy risk panel: the cap, the breaker's use, and a tripped breaker re-armed after asking", async () => {
    Object.defineProperty(window, "innerWidth", { value: 1400, configurable: true });
    const risk = { balance: 1000, budgetCapPct: 30, reservedBudget: 200, maxLeverage: 3, dayPnlQuote: -12, portfolioDdPct: 10, breakerBudget: 500, peakPnlQuote: 40, pnlQuote: 10, breakerBots: 1, botCount: 2, tripped: true };
    fake.answers.strategy_risk_get = risk;
    fake.answers.strategy_risk_set = { ...risk, tripped: false, peakPnlQuote: 10 };
    await show(`#/bots/${ID}`, "Strategy budget cap");
    const text = host.textContent ?? "";
    expect(text).toContain("Strategy budget cap30.0% · 300.00 USDT");
    expect(text).toContain("Free under the cap100.00 USDT");
    expect(text).toContain("Portfolio breaker10.0% · 50.00 USDT");
    expect(text).toContain("Bots covered1 of 2 bots");
    expect(text).toContain("From P&L peak-30.00 USDT");
    expect(host.querySelector('[role="meter"]')?.getAttribute("aria-valuenow")).toBe("60");
    await act(async () => button("Re-arm breaker")!.click());
    const dialogConfirm = [...host.ownerDocument.querySelectorAll(".oe-dialog__actions button")].find((b) => b.textContent === "Re-arm breaker") as HTMLButtonElement;
    await act(async () => dialogConfirm.click());
    await settle(() => fake.calls.some((c) => c.name === "strategy_risk_set"));
    expect(fake.calls.find((c) => c.name === "strategy_risk_set")?.args).toEqual({ portfolioDdPct: null, budgetCapPct: null, rearm: true });
  });

  it("log: this bot's notes and the global ones, newest first", async () => {
    await show(`#/bots/${ID}?tab=log`, "Price feed older");
    const rows = [...host.querySelectorAll('table[aria-label="Log"] tbody tr')].map((tr) => tr.querySelectorAll("td")[2]?.textContent);
    expect(rows).toEqual(["Price feed older than 3 minutes", "BTC break: new cycles held."]);
  });

  it("a bot missing from the list is not found; a failed list says why", async () => {
    fake.answers.strategy_list = () => {
      throw "storeReadFailed";
    };
    await show(`#/bots/${ID}`, "Bot not found");
    expect(host.textContent).toContain("Bot not found");
    expect(host.querySelector('[role="alert"]')).not.toBeNull();
  });
});
