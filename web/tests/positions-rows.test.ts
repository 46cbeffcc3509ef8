// Rows of the positions tables: marks joined by key, held and unprotected
// live rows, the stop-to-target bar, the page's query, filters and totals.
import { describe, expect, it } from "vitest";
import { DEFAULT_BOT_STATUS, type BotKind, type OpenPositionView, type PositionMark } from "../src/features/bots/types";
import { closeAllPaper, closeAllPlan, closeAllCount, closeAllHasWork } from "../src/features/positions/closeAll";
import {
  closeDialogSpec,
  cycleFigures,
  filterPositions,
  heldAfterReset,
  listedCycles,
  positionRows,
  positionTotals,
  rangeBar,
  readPositionsQuery,
} from "../src/features/positions/rows";
import type { LiveView, StrategyBotView } from "../src/features/strategy/types";
import { blank, type Some } from "./harness/records";

const pos = (over: Some<OpenPositionView> = {}): OpenPositionView =>
  blank("OpenPosition", {
    botKind: "tradingview",
    signalId: "s1",
    symbol: "BTCUSDT",
    direction: "long",
    entry: 100,
    sl: 90,
    tp: 120,
    capital: 10,
    notionalUsdt: 50,
    leverage: 5,
    qty: 0.5,
    openedAt: 1000,
    live: false,
    manual: false,
    ...over,
  });
  const mark = (over: Some<PositionMark> = {}): PositionMark =>
    blank("PositionMark", { botKind: "tradingview", signalId: "s1", price: 105, pnlUsdt: 2.5, pnlPct: 5, atMs: 0, ...over });
  const cycleBot = (id: string, over: Some<StrategyBotView> = {}): StrategyBotView =>
    blank("StrategyBotView", {
    id,
    name: `Bot ${id}`,
    kind: "dca",
    symbol: "ETHUSDT",
    side: "long",
    createdAt: 0,
    runState: "inCycle",
    acceptingNewCycles: true,
    openCycle: blank("OpenCycleView", { avgEntry: 10, notional: 100, unrealizedQuote: 3, openedAt: 5 }),
    ...over,
  });

describe("position rows", () => {
  it("joins each mark by kind and signal id, not by signal id alone", () => {
    const rows = positionRows(
      [pos(), pos({ botKind: "pine" })],
      [mark({ botKind: "pine", pnlUsdt: -1 })],
      0,
    );
    expect(rows.map((r) => [r.key, r.mark?.pnlUsdt ?? null])).toEqual([
      ["tradingview:s1", null],
      ["pine:s1", -1],
    ]);
  });

  it.each<[string, Some<OpenPositionView>, number | undefined, boolean]>([
    ["live, opened before the reset", { live: true, openedAt: 500 }, 1000, true],
    ["live, opened at the reset", { live: true, openedAt: 1000 }, 1000, true],
    ["live, opened after the reset", { live: true, openedAt: 1001 }, 1000, false],
    ["paper, opened before the reset", { live: false, openedAt: 500 }, 1000, false],
    ["live, no reset recorded", { live: true, openedAt: 500 }, 0, false],
    ["live, reset field absent", { live: true, openedAt: 500 }, undefined, false],
  ])("held after vault reset: %s", (_, over, resetAt, held) => {
    expect(heldAfterReset(pos(over), resetAt)).toBe(held);
  });

  it("flags only live positions as unprotected", () => {
    const rows = positionRows([pos({ unprotected: true }), pos({ signalId: "s2", live: true, unprotected: true })], [], 0);
    expect(rows.map((r) => r.unprotected)).toEqual([false, true]);
  });
});

describe("stop-to-target bar", () => {
  it.each<[string, Some<OpenPositionView>, number | null, ReturnType<typeof rangeBar>]>([
    ["long, price above entry", {}, 110, { entry: 1 / 3, price: 2 / 3, up: true, pct: 67 }],
    ["long, price below entry", {}, 95, { entry: 1 / 3, price: 1 / 6, up: false, pct: 17 }],
    ["long, past the target clamps", {}, 200, { entry: 1 / 3, price: 1, up: true, pct: 100 }],
    ["long, below the stop clamps", {}, 50, { entry: 1 / 3, price: 0, up: false, pct: 0 }],
    ["short, price fell toward target", { direction: "short", entry: 100, sl: 110, tp: 80 }, 90, { entry: 1 / 3, price: 2 / 3, up: true, pct: 67 }],
    ["short, price at entry", { direction: "short", entry: 100, sl: 110, tp: 80 }, 100, { entry: 1 / 3, price: 1 / 3, up: true, pct: 33 }],
    ["stop equals target", { sl: 100, tp: 100 }, 100, null],
    ["long with levels the wrong way round", { sl: 120, tp: 90 }, 100, null],
    ["no price", {}, null, null],
    ["price not finite", {}, Number.NaN, null],
  ])("%s", (_, over, price, want) => {
    const got = rangeBar(pos(over), price);
    if (want === null) expect(got).toBeNull();
    else {
      expect(got!.entry).toBeCloseTo(want.entry);
      expect(got!.price).toBeCloseTo(want.price);
      expect([got!.up, got!.pct]).toEqual([want.up, want.pct]);
    }
  });
});

describe("query", () => {
  it.each<[string, object]>([
    ["", { tab: "paper", kinds: [], sides: [], q: "", newTrade: false }],
    ["tab=exchange&new=1", { tab: "exchange", kinds: [], sides: [], q: "", newTrade: false }],
    ["tab=bogus&new=1", { tab: "paper", kinds: [], sides: [], q: "", newTrade: true }],
    ["kind=pine,nope,futures&side=short,up&q=%20eth%20", { tab: "paper", kinds: ["futures", "pine"], sides: ["short"], q: "eth", newTrade: false }],
  ])("%s", (search, want) => {
    expect(readPositionsQuery(new URLSearchParams(search))).toEqual(want);
  });
});

describe("filters and totals", () => {
  const rows = positionRows(
    [
      pos({ signalId: "a", symbol: "BTCUSDT", capital: 10, notionalUsdt: 50 }),
      pos({ signalId: "b", botKind: "pine", symbol: "ETHUSDT", direction: "short", capital: 20, notionalUsdt: 0 }),
    ],
    [mark({ signalId: "a", pnlUsdt: 2 }), mark({ signalId: "b", botKind: "pine", pnlUsdt: -5 })],
    0,
  );
  const none = { kinds: [], sides: [], q: "" };

  it.each<[string, object, string[]]>([
    ["no filter", none, ["tradingview:a", "pine:b"]],
    ["kind", { ...none, kinds: ["pine"] }, ["pine:b"]],
    ["direction", { ...none, sides: ["long"] }, ["tradingview:a"]],
    ["symbol text, any case", { ...none, q: "eth" }, ["pine:b"]],
  ])("paper positions by %s", (_, f, keys) => {
    expect(filterPositions(rows, f as never).map((r) => r.key)).toEqual(keys);
  });

  it("a kind filter hides every cycle; the text matches the symbol or the bot name", () => {
    const bots = [cycleBot("x"), cycleBot("y", { name: "Grid night", symbol: "SOLUSDT", side: "short" }), cycleBot("z", { openCycle: null })];
    expect(listedCycles(bots, { ...none, kinds: ["pine"] })).toEqual([]);
    expect(listedCycles(bots, none).map((b) => b.id)).toEqual(["x", "y"]);
    expect(listedCycles(bots, { ...none, q: "night" }).map((b) => b.id)).toEqual(["y"]);
    expect(listedCycles(bots, { ...none, sides: ["long"] }).map((b) => b.id)).toEqual(["x"]);
  });

  it("sums marks, cycles of bots not mirrored live, notional above 0, capital and exposure", () => {
    const s = positionTotals(rows, [cycleBot("x"), cycleBot("y", { openCycle: blank("OpenCycleView", { avgEntry: 1, notional: 1, unrealizedQuote: 7, openedAt: 1 }) })], new Set(["y"]), 300);
    expect(s).toMatchObject({ positions: 2, cycles: 2, pnlPositions: -3, pnlCycles: 3, pnlTotal: 0, notional: 50, capital: 30, exposurePct: 10, priced: 2, liveCyclesApart: true });
  });

  it.each<[string, PositionMark[], number | null, number | null]>([
    ["a position without a mark leaves the P&L open", [mark({ signalId: "a" })], null, null],
    ["no position at all counts as 0", [], 0, 0],
  ])("%s", (name, marks, pnlPositions, pnlTotal) => {
    const these = name.startsWith("no") ? [] : positionRows([pos({ signalId: "a" }), pos({ signalId: "b" })], marks, 0);
    const s = positionTotals(these, null, new Set(), 0);
    expect([s.pnlPositions, s.pnlTotal, s.cycles, s.exposurePct]).toEqual([pnlPositions, pnlTotal, null, null]);
  });
});

describe("close dialog", () => {
  it.each<[string, Some<OpenPositionView>, number, object]>([
    ["paper", {}, 0, { bodyKey: "positions.closePaperBody", word: undefined, live: false }],
    ["live", { live: true, openedAt: 2000 }, 1000, { bodyKey: "positions.closeLiveBody", word: "CLOSE", live: true }],
    ["live held after a vault reset", { live: true, openedAt: 500 }, 1000, { bodyKey: "positions.closeHeldBody", word: "CLOSE", live: true }],
  ])("%s", (_, over, resetAt, want) => {
    expect(closeDialogSpec(positionRows([pos(over)], [], resetAt)[0])).toMatchObject(want);
  });
});

describe("cycle figures", () => {
  const view = (over: Some<LiveView>): LiveView =>
  blank("LiveView", { botId: "x", symbol: "ETHUSDT", enabled: true, armed: true, halted: null, realQty: 0, cycles: [], ...over });
  it.each<[string, LiveView | undefined, object]>([
    ["paper bot: the cycle's own figures", undefined, { live: false, entry: 10, notional: 100, pnl: 3 }],
    ["mirrored live with a real quantity", view({ realQty: -2, entryPrice: 11, unrealizedUsdt: -0.5 }), { live: true, entry: 11, notional: 22, pnl: -0.5, paperNotional: 100, paperPnl: 3 }],
    ["mirrored live, nothing filled yet", view({ realQty: 0, entryPrice: 11, unrealizedUsdt: 4 }), { live: true, entry: null, notional: 0, pnl: 0 }],
    ["mirroring switched off", view({ enabled: false, realQty: 2, entryPrice: 11 }), { live: false, entry: 10, notional: 100 }],
  ])("%s", (_, v, want) => {
    expect(cycleFigures(cycleBot("x"), v)).toMatchObject(want);
  });
});

describe("close all paper", () => {
  it("stops the running bots in order, closes paper positions, then the cycles; counts unpriced cycles as not closed", async () => {
    const status = {
      ...DEFAULT_BOT_STATUS,
      pineRunning: true,
      futuresRunning: true,
      openPositions: [pos({ signalId: "a" }), pos({ signalId: "b" }), pos({ signalId: "c", botKind: "pine" }), pos({ signalId: "r", live: true })],
    };
    const plan = closeAllPlan(status, [cycleBot("x"), cycleBot("y"), cycleBot("z", { openCycle: null, runState: "stopped", acceptingNewCycles: false })]);
    expect([closeAllCount(plan), closeAllHasWork(plan)]).toEqual([5, true]);
    const calls: string[] = [];
    const r = await closeAllPaper(plan, {
      stop: async (k: BotKind) => (calls.push(`stop ${k}`), null),
      close: async (id, k) => (calls.push(`close ${k}:${id}`), id === "b" ? "Close not confirmed" : null),
      closeStrategy: async () => (calls.push("strategy"), { closed: 1, unpriced: 1 }),
      refreshStrategy: async () => void calls.push("refresh"),
    });
    expect(calls).toEqual(["stop futures", "stop pine", "close tradingview:a", "close tradingview:b", "close pine:c", "strategy", "refresh"]);
    expect(r).toEqual({ closed: 3, failed: 2, error: "Close not confirmed" });
  });

  it("keeps the first error, of a stop before any close, and skips the strategy step without cycles or running strategy bots", async () => {
    const plan = closeAllPlan({ ...DEFAULT_BOT_STATUS, spotRunning: true, openPositions: [pos()] }, []);
    const strategy: string[] = [];
    const r = await closeAllPaper(plan, {
      stop: async () => "botUnknown",
      close: async () => "later",
      closeStrategy: async () => (strategy.push("x"), { closed: 0, unpriced: 0 }),
      refreshStrategy: async () => {},
    });
    expect(r).toEqual({ closed: 0, failed: 1, error: "botUnknown" });
    expect(strategy).toEqual([]);
    expect(closeAllHasWork(closeAllPlan(DEFAULT_BOT_STATUS, [cycleBot("z", { openCycle: null, runState: "stopped", acceptingNewCycles: false })]))).toBe(false);
  });
});
