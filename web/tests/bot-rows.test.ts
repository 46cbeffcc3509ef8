import { beforeAll, describe, expect, it } from "vitest";
import { i18n, initCatalogue } from "../src/i18n";
import { refusalMessage, refusalText } from "../src/features/bots/refusal";
import {
  fixLink,
  pnlTotal,
  signalBotRows,
  signalKindPnl,
  signalListState,
  signalPill,
  strategyBotPnl,
  strategyListState,
  sumPnl,
  type BotPnl,
} from "../src/features/bots/rows";
import { type BotConfig, type BotDeskStatus, type OpenPositionView } from "../src/features/bots/types";
import { openPosition } from "./harness/positions";
import { written } from "./harness/page";
import { blank, type Some } from "./harness/records";

beforeAll(async () => {
  window.localStorage.setItem("ovald-fenu-lang", "en");
  await initCatalogue();
  i18n.addResourceBundle("en", "translation", { strategy: { errors: { symbolUnknown: "Unknown pair {{detail}}." } } }, true, false);
});

const tv = (over: Some<BotConfig> = {}): BotConfig =>
  blank("BotConfig", {
    kind: "tradingview",
    mode: "paper",
    live: false,
    capital: 10,
    exchangeId: "binance",
    maxPositions: 3,
    symbols: ["BTCUSDT"],
    tv: { name: "  Breakout  ", budgetUsdt: 200, maxSizeUsdt: 50 },
    ...over,
  });
  const futures = (over: Some<BotConfig> = {}): BotConfig =>
    blank("BotConfig", { kind: "futures", mode: "paper", capital: 25, maxPositions: 2, ...over });
const pos = (botKind: OpenPositionView["botKind"], signalId: string): OpenPositionView => openPosition({ botKind, signalId });
const status = (over: Some<BotDeskStatus>): BotDeskStatus => blank("BotDeskStatus", { ...over });

describe("signal-bot rows", () => {
  it("lists retired kinds only when configured or holding positions, then TradingView and Pine when configured", () => {
    const s = status({ spot: null, pump: null, futures: null, openPositions: [pos("pump", "p1")], tradingview: tv(), pine: null });
    expect(signalBotRows(s).map((r) => r.id)).toEqual(["signal-pump", "tradingview"]);
    expect(signalBotRows(status({ futures: futures(), pine: { kind: "pine", pine: { name: "", budgetUsdt: 80 } } })).map((r) => r.id)).toEqual([
      "signal-futures",
      "pine",
    ]);
  });

  it("reads name, capital and sizes from the kind's own settings", () => {
    const [row] = signalBotRows(status({ tradingview: tv(), tradingviewRunning: true }), 500);
    expect(row).toMatchObject({ name: "Breakout", capital: 200, maxSizeUsdt: 50, market: "futures", type: "tradingview", running: true, exchangeId: "binance" });
    const [retired] = signalBotRows(status({ spot: futures({ kind: "spot" }) }));
    expect(retired).toMatchObject({ id: "signal-spot", name: null, capital: 25, maxSizeUsdt: null, market: "spot", retired: true });
  });

  // running flag of TradingView counts only when exactly true
  it.each<[string, Some<BotDeskStatus>, string, string | null, string | null]>([
    ["stopped paper bot", { tradingview: tv() }, "stopped", null, null],
    ["running", { tradingview: tv(), tradingviewRunning: true }, "running", null, "botsList.delete.blockedRunning"],
    ["truthy but not true is not running", { tradingview: tv(), tradingviewRunning: 1 as unknown as boolean }, "stopped", null, null],
    ["daily stop", { tradingview: tv(), killSwitchTripped: true }, "stoppedByKillSwitch", "botsList.blocked.killSwitch", null],
    ["trading blocked", { tradingview: tv(), tradingBlocked: "riskConfigUnreadable" }, "stopped", "botsList.blocked.tradingBlocked", null],
    ["live, not armed", { tradingview: tv({ mode: "live", live: false }) }, "needsArm", "botsList.blocked.liveArm", null],
    ["live and armed", { tradingview: tv({ mode: "live", live: true }) }, "stopped", null, null],
    ["capital above the cap", { tradingview: tv({ tv: { budgetUsdt: 900 } }) }, "stopped", "botsList.blocked.capitalAboveCap", null],
    ["open positions", { tradingview: tv(), openPositions: [pos("tradingview", "a")] }, "pausedOpen", null, "botsList.delete.blockedPositions"],
  ])("%s", (_n, over, listState, startBlock, deleteBlock) => {
    const [row] = signalBotRows(status(over), 500);
    expect(signalListState(row)).toBe(listState);
    expect(row.startBlockKey).toBe(startBlock);
    expect(row.deleteBlockKey).toBe(deleteBlock);
  });

  it("a retired bot never starts; with positions and no configuration it cannot be deleted either", () => {
    const [row] = signalBotRows(status({ pump: null, openPositions: [pos("pump", "x")], killSwitchTripped: true }));
    expect(row.startBlockKey).toBe("signalsRetired.short");
    expect(row.deleteBlockKey).toBe("botsList.delete.blockedNotConfigured");
    expect(signalListState(row)).toBe("retired");
    expect(signalPill(row)).toEqual({ status: "stopped", labelKey: "botState.retired", tipKey: "signalsRetired.short" });
  });

  it.each<[string, Some<BotDeskStatus>, ReturnType<typeof signalPill>["status"]]>([
    ["running", { tradingview: tv(), tradingviewRunning: true }, "running"],
    ["daily stop", { tradingview: tv(), killSwitchTripped: true }, "killSwitch"],
    ["needs arming", { tradingview: tv({ mode: "live" }) }, "needsSetup"],
    ["paused with positions", { tradingview: tv(), openPositions: [pos("tradingview", "a")] }, "closingOnly"],
    ["stopped", { tradingview: tv() }, "stopped"],
  ])("pill: %s", (_n, over, want) => {
    expect(signalPill(signalBotRows(status(over))[0]).status).toBe(want);
  });
});

describe("strategy list state", () => {
  const bot = { runState: "stopped" as const, acceptingNewCycles: false, openCycle: null };
  const cycle = blank("OpenCycleView", { avgEntry: 1, notional: 10, unrealizedQuote: 2, openedAt: 0 });
  it.each<[string, Parameters<typeof strategyListState>[0], Parameters<typeof strategyListState>[1], string]>([
    ["dead wins over everything", { ...bot, runState: "dead", acceptingNewCycles: true }, { enabled: true, armed: false, halted: "x" }, "ended"],
    ["halted live view", { ...bot, acceptingNewCycles: true }, { enabled: true, armed: true, halted: "liveKeyReplacedHeld" }, "halted"],
    ["paused", { ...bot, runState: "paused" }, null, "paused"],
    ["accepting cycles", { ...bot, runState: "armed", acceptingNewCycles: true }, null, "running"],
    ["stopped by its stop-loss", { ...bot, stopPause: { atMs: 1 } }, null, "pausedAfterStop"],
    ["stop pause with a cycle open is paused with it open", { ...bot, stopPause: { atMs: 1 }, openCycle: cycle }, null, "pausedOpen"],
    ["live, not armed", bot, { enabled: true, armed: false, halted: null }, "needsArm"],
    ["open cycle", { ...bot, openCycle: cycle }, null, "pausedOpen"],
    ["stopped", bot, { enabled: false, armed: false, halted: null }, "stopped"],
  ])("%s", (_n, b, live, want) => {
    expect(strategyListState(b, live)).toBe(want);
  });
});

describe("P&L of bots and lists", () => {
  const s = status({
    tradingview: tv(),
    openPositions: [pos("tradingview", "a"), pos("tradingview", "b"), pos("pine", "c")],
    marks: [
      { botKind: "tradingview", signalId: "a", price: 1, pnlUsdt: 1.5, pnlPct: 0, atMs: 0 },
      { botKind: "tradingview", signalId: "b", price: 1, pnlUsdt: -0.5, pnlPct: 0, atMs: 0 },
    ],
  });
  const byBot = [blank("BotStats", { botKind: "tradingview", stats: { totalTrades: 3, wins: 2, losses: 1, netPnlQuote: 4, todayPnlQuote: 0 } })];

  it.each<[string, Parameters<typeof signalKindPnl>[1], Parameters<typeof signalKindPnl>[2], BotPnl, number | null]>([
    ["every position marked", "tradingview", byBot, { open: 2, openPnl: 1, realized: 4 }, 5],
    ["a position without a mark", "pine", byBot, { open: 1, openPnl: null, realized: 0 }, null],
    ["statistics not loaded", "tradingview", null, { open: 2, openPnl: 1, realized: null }, null],
    ["nothing open, kind absent from the statistics", "spot", byBot, { open: 0, openPnl: 0, realized: 0 }, 0],
  ])("signal kind: %s", (_n, kind, stats, want, total) => {
    const p = signalKindPnl(s, kind, stats);
    expect(p).toEqual(want);
    expect(pnlTotal(p)).toBe(total);
  });

  const own = { openCycle: blank("OpenCycleView", { avgEntry: 1, notional: 10, unrealizedQuote: -2, openedAt: 0 }), realizedQuote: 7 };
  it.each<[string, Parameters<typeof strategyBotPnl>[0], Parameters<typeof strategyBotPnl>[1], BotPnl]>([
    ["paper, from its own cycle", own, null, { open: 1, openPnl: -2, realized: 7 }],
    ["paper, no cycle", { openCycle: null, realizedQuote: 3 }, { enabled: false, realQty: 0 }, { open: 0, openPnl: 0, realized: 3 }],
    ["live view with a real quantity", own, { enabled: true, realQty: 0.1, unrealizedUsdt: 1.25, realizedGrossUsdt: 10, feesEstUsdt: 0.5 }, { open: 1, openPnl: 1.25, realized: 9.5 }],
    ["live view flat", { openCycle: null }, { enabled: true, realQty: 0, unrealizedUsdt: 9, realizedGrossUsdt: 2 }, { open: 0, openPnl: 0, realized: 2 }],
    ["switched off but still holding", { openCycle: null }, { enabled: false, realQty: -1, realizedGrossUsdt: 1, feesEstUsdt: 0.25 }, { open: 1, openPnl: null, realized: 0.75 }],
  ])("strategy bot: %s", (_n, bot, live, want) => {
    expect(strategyBotPnl(bot, live)).toEqual(want);
  });

  it.each<[string, BotPnl[], BotPnl]>([
    ["adds", [{ open: 1, openPnl: 2, realized: 3 }, { open: 0, openPnl: 0, realized: -1 }], { open: 1, openPnl: 2, realized: 2 }],
    ["an unknown open P&L of a bot with nothing open does not count", [{ open: 0, openPnl: null, realized: 1 }, { open: 1, openPnl: 2, realized: 1 }], { open: 1, openPnl: 2, realized: 2 }],
    ["one unknown open P&L makes the sum unknown", [{ open: 1, openPnl: null, realized: 1 }, { open: 1, openPnl: 2, realized: 1 }], { open: 2, openPnl: null, realized: 2 }],
    ["one unknown realized makes the sum unknown", [{ open: 0, openPnl: 0, realized: null }, { open: 0, openPnl: 0, realized: 5 }], { open: 0, openPnl: 0, realized: null }],
    ["empty", [], { open: 0, openPnl: 0, realized: 0 }],
  ])("sums: %s", (_n, list, want) => {
    expect(sumPnl(list)).toEqual(want);
  });
});

describe("refusals", () => {
  it.each<[string, string | null, { to: string; labelKey: string } | null]>([
    ["liveNeedsTradeKey", "/bots/tradingview", { to: "/settings?tab=keys", labelKey: "botControl.fix.keys" }],
    ["liveVenueNotDryRun", null, { to: "/risk?s=preflight", labelKey: "botControl.fix.preflight" }],
    ["liveCloseFirst", null, { to: "/positions?tab=exchange", labelKey: "botControl.fix.exchange" }],
    ["riskConfigUnreadable", null, { to: "/risk", labelKey: "botControl.fix.risk" }],
    ["symbolBusy", null, { to: "/bots", labelKey: "botControl.fix.bots" }],
    ["liveArmRequired", "/bots/pine", { to: "/bots/pine", labelKey: "botControl.fix.arm" }],
    ["liveArmRequired", null, null],
    ["botCapitalAboveCap", "/bots/tradingview", { to: "/bots/tradingview", labelKey: "botControl.fix.settings" }],
    ["budgetBelowMinNotional", "/bots/sb_abcdefghijk2", { to: "/bots/sb_abcdefghijk2?tab=settings", labelKey: "botControl.fix.settings" }],
    ["vaultLocked", "/bots/pine", null],
  ])("fix of %s from %s", (code, page, want) => {
    expect(fixLink(code, page)).toEqual(want);
  });

  it.each([
    ["prose stays as it is", "The exchange is down today", "The exchange is down today"],
    ["a strategy code through the strategy texts", "symbolUnknown|XYZ", "Unknown pair XYZ."],
    ["a known code", "botCapitalAboveCap|120", "Capital per position is above your risk level's cap of 120 USDT. Lower it, or raise the simulated balance or the risk level on Risk & safety."],
    ["an unknown code is named with its detail", "noSuchCode|a|b", "The app refused this action (noSuchCode|a|b)."],
    ["markup in an unknown code stays text", "<b>x</b>", "The app refused this action (<b>x</b>)."],
  ])("%s", (_n, raw, want) => {
    expect(refusalText(raw)).toBe(want);
  });

  it("a refusal message carries the fix link's label in the user's language", () => {
    expect(written(refusalMessage(" liveNeedsTradeKey |binance", "/bots/tradingview"))).toEqual({
      tone: "error",
      text: expect.any(String),
      link: { to: "/settings?tab=keys", label: "Open Exchange keys" },
    });
    expect(written(refusalMessage("noSuchCode", null))).toEqual({ tone: "error", text: "The app refused this action (noSuchCode)." });
  });
});
