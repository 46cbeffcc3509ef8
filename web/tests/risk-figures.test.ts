// The risk page's figures and what its fields save, and the portfolio risk
// view's texts: tables of the cases that decide what the user sees.
import { describe, expect, it } from "vitest";
import { DEFAULT_BOT_STATUS, type BotDeskStatus, type OpenPositionView } from "../src/data/bots/types";
import { bookShown, booksPresent, checkChip, exitText, moveText, sourceText, worstLevel } from "../src/features/riskview/figures";
import type { CheckLevel, RiskViewSnapshot } from "../src/data/riskview/types";
import { atStops, atStopsPctOfBalance, byAtStop, dailyRoom, stopDistance, strategyBudget } from "../src/features/safety/figures";
import { balanceToSave, dailyLossEdit } from "../src/features/safety/RiskSettings";
import { inEnglish } from "./harness/page";
import { blank } from "./harness/records";

inEnglish();

const pos = (signalId: string, capital: number): OpenPositionView =>
  ({ botKind: "tradingview", signalId, symbol: "BTCUSDT", direction: "long", entry: 100, sl: 95, tp: 120, capital, notionalUsdt: 50, leverage: 5, qty: 1, openedAt: 0, live: false, manual: false }) as OpenPositionView;

describe("risk figures", () => {
  it.each([
    // balance, effective %, today, at stops → left, would trip
    [1000, 6, -20, -45, 40, true],
    [1000, 6, -20, -39.99, 40, false],
    [1000, 6, 15, -45, 75, false],
    [1000, 6, -70, 0, 0, false],
    [500, 4, 0, -20, 20, true],
  ])("balance %s at %s percent, today %s, stops %s: left %s", (balance, pct, today, stops, left, trip) => {
    const r = dailyRoom(balance, pct, today, stops);
    expect(r.left).toBeCloseTo(left, 9);
    expect(r.wouldTrip).toBe(trip);
    expect(r.used).toBe(Math.max(0, -today));
  });

  it.each([
    ["long", 100, 95, 5],
    ["short", 100, 104, 4],
    ["long", 100, 105, -5],
    ["long", null, 95, null],
    ["short", 100, null, null],
  ] as const)("%s at %s with the stop at %s is %s percent away", (dir, price, stop, d) => {
    const got = stopDistance(dir, price, stop);
    if (d === null) expect(got).toBeNull();
    else expect(got).toBeCloseTo(d, 9);
  });

  it("adds up what the stops would book, a position without an entry as 0", () => {
    const s: BotDeskStatus = {
      ...DEFAULT_BOT_STATUS,
      openPositions: [pos("a", 10), pos("b", 20), pos("c", 5)],
      atStop: [
        { botKind: "tradingview", signalId: "a", stop: 95, pnlUsdt: -3 },
        { botKind: "pine", signalId: "b", stop: 90, pnlUsdt: -50 },
        { botKind: "tradingview", signalId: "c", stop: 99, pnlUsdt: -7 },
      ],
    };
    expect(atStops(s)).toEqual({ sum: -10, count: 3, capital: 35 });
    expect(byAtStop(s.openPositions, s.atStop as never).map((p) => p.signalId)).toEqual(["c", "a", "b"]);
    expect(atStopsPctOfBalance(-10, 1000)).toBe(1);
    expect(atStopsPctOfBalance(12, 1000)).toBe(0);
    expect(atStopsPctOfBalance(-10, 0)).toBeNull();
  });

  it("derives the strategy budget and the breaker's room", () => {
    const b = strategyBudget({ balance: 2000, budgetCapPct: 50, reservedBudget: 1200, peakPnlQuote: 40, pnlQuote: 10, breakerBudget: 1000, portfolioDdPct: 10 });
    expect(b).toEqual({ cap: 1000, reserved: 1200, free: 0, breakerUsed: 30, breakerLimit: 100, breakerLeft: 70 });
  });
});

describe("risk fields", () => {
  it.each([
    ["2500", 1000, 2500],
    ["2,500.5", 1000, 2500.5],
    ["1000", 1000, null],
    ["0", 1000, null],
    ["0,5", 1000, null],
    ["1", 1000, 1],
    ["-5", 1000, null],
    ["abc", 1000, null],
    ["", 1000, null],
  ])("balance %j over %s saves %s", (text, stored, saved) => {
    expect(balanceToSave(text, stored)).toBe(saved);
  });

  it.each([
    ["", 3, { kind: "keep" }],
    ["   ", null, { kind: "keep" }],
    ["3", 3, { kind: "keep" }],
    ["4.5", 3, { kind: "save", pct: 4.5 }],
    ["4", null, { kind: "save", pct: 4 }],
    ["0", 3, { kind: "invalid", reason: "range" }],
    ["x", 3, { kind: "invalid", reason: "form" }],
  ])("daily loss %j over %s", (text, stored, edit) => {
    expect(dailyLossEdit(text, stored)).toEqual(edit);
  });
});

describe("risk view texts", () => {
  it.each([
    [-20, "BTC -20%"],
    [10, "BTC +10%"],
    [0, "BTC 0%"],
  ])("move %s", (m, text) => expect(moveText(m)).toBe(text));

  it.each([
    ["dca", "Night DCA", "DCA · Night DCA"],
    ["grid", "ETH grid", "Grid · ETH grid"],
    ["signal", "tradingview", "TradingView bot"],
    ["manual", "futures", "Manual · Futures"],
  ])("source %s %s", (source, label, text) => expect(sourceText(source, label)).toBe(text));

  it.each([
    ["sl", "Stop-loss"],
    ["maxLoss", "Max-loss cap"],
    [null, "Still open"],
    ["weird", "weird"],
  ])("exit %s", (exit, text) => expect(exitText(exit)).toBe(text));

  it.each([
    [{ key: "sameDirection", level: "danger", value: 91.4, threshold: 80 }, "danger", "Same direction 91%", "Crossed · threshold 80%"],
    [{ key: "stress20", level: "unavailable", value: null, threshold: 15 }, "neutral", "BTC -20% Unavailable", "Unavailable · threshold 15%"],
    [{ key: "singleCoin", level: "warn", value: 33, threshold: 40 }, "warn", "One coin 33%", "Near · threshold 40%"],
  ] as const)("check chip %#", (check, tone, text, title) => {
    expect(checkChip({ ...check, sinceMs: null })).toEqual({ tone, text, title });
  });

  const snap = (paper: number, real: number, levels: CheckLevel[] = []): RiskViewSnapshot =>
    blank("RiskViewSnapshot", {
    paper: { exposures: paper, checks: levels.map((level) => ({ key: "singleCoin", level, value: 1, threshold: 1, sinceMs: null })) },
    real: { exposures: real },
  });
  it.each([
    [snap(2, 0), "paper", ["paper"], "paper"],
    [snap(0, 3), "paper", ["real"], "real"],
    [snap(1, 1), "real", ["paper", "real"], "real"],
    [snap(0, 0), "real", [], "paper"],
  ] as const)("books present %#", (s, chosen, present, shown) => {
    expect(booksPresent(s)).toEqual(present);
    expect(bookShown(booksPresent(s), chosen)).toBe(shown);
  });

  it.each([
    [[], "ok"],
    [["ok", "unavailable"], "unavailable"],
    [["warn", "ok"], "warn"],
    [["warn", "danger", "unavailable"], "danger"],
  ] as [CheckLevel[], CheckLevel][])("worst of %j is %s", (levels, worst) => expect(worstLevel(snap(1, 0, levels))).toBe(worst));
});
