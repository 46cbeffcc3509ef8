// Trade statistics and the texts of closed DCA and grid cycles.
import { describe, expect, it } from "vitest";
import { cycleLine, dayLines, dayTally, factsFromNote, latestClosedCycle, netToShow, realResultOf, rowMeta, type CycleFacts } from "../src/features/strategy/cycles";
import type { LiveView, StrategyPnlRow } from "../src/features/strategy/types";
import { dailyNet, DAY_MS, equityCurve, groupTrades, tradeStats, tradeStreaks, type ClosedTrade } from "../src/features/trades/stats";
import { i18n } from "../src/i18n";
import { inEnglish } from "./harness/page";
import { blank, type Some } from "./harness/records";

const t = (k: string, v?: Record<string, unknown>) => String(i18n.t(k, v as never));
inEnglish();

const DAY1 = Date.UTC(2026, 11, 1);
const trade = (pnlQuote: number, closedAt: number, exitReason = "tp", pnlPct = pnlQuote): ClosedTrade => ({ pnlQuote, closedAt, exitReason, pnlPct });

describe("trade statistics", () => {
  it("+10, −5, +3: net 8, drawdown 5, profit factor 2.6", () => {
    const s = tradeStats([trade(3, DAY1 + 3), trade(10, DAY1 + 1), trade(-5, DAY1 + 2, "sl")], DAY1 + 2);
    expect(s).toMatchObject({ totalTrades: 3, wins: 2, losses: 1, netPnlQuote: 8, maxDrawdownQuote: 5, todayPnlQuote: -2 });
    expect(s.profitFactor).toBeCloseTo(2.6);
    expect(s.winRate).toBeCloseTo(2 / 3);
    expect(s.best?.pnlQuote).toBe(10);
    expect(s.worst?.pnlQuote).toBe(-5);
    expect(s.avgPnlQuote).toBeCloseTo(8 / 3);
  });

  it("only take-profit exits: win rate 1, no profit factor without a loss", () => {
    const s = tradeStats([trade(1, DAY1), trade(2, DAY1 + 1)], 0);
    expect(s.winRate).toBe(1);
    expect(s.profitFactor).toBeNull();
  });

  it("a trade at exactly 0 counts in neither wins nor losses unless its exit says so, and ends a streak", () => {
    const trades = [trade(1, DAY1), trade(2, DAY1 + 1), trade(0, DAY1 + 2, "manual"), trade(-1, DAY1 + 3, "sl")];
    const s = tradeStats(trades, 0);
    expect(s).toMatchObject({ wins: 2, losses: 1 });
    expect(tradeStreaks(trades)).toEqual({ current: { kind: "loss", count: 1 }, longestGain: 2, longestLoss: 1 });
    expect(tradeStreaks([trade(1, 1), trade(0, 2)]).current).toBeNull();
  });

  it("ties for best and worst keep the earliest; nothing gives zeros and nulls", () => {
    const a = trade(5, DAY1 + 1);
    const b = trade(5, DAY1 + 2);
    expect(tradeStats([b, a], 0).best).toBe(a);
    expect(tradeStats([], 0)).toMatchObject({ totalTrades: 0, winRate: null, avgPnlPct: 0, avgPnlQuote: 0, best: null, worst: null });
  });

  it("the equity curve starts at 0 at the first close", () => {
    expect(equityCurve([trade(2, 20), trade(-1, 10)])).toEqual([
      { ts: 10, value: 0 },
      { ts: 10, value: -1 },
      { ts: 20, value: 1 },
    ]);
    expect(equityCurve([])).toEqual([]);
  });

  it("trades on the 1st and the 4th give four days, the middle ones empty", () => {
    const days = dailyNet([trade(4, DAY1 + 3 * DAY_MS + 5), trade(2, DAY1 + 100), trade(1, DAY1 + 200)]);
    expect(days).toEqual([
      { day: DAY1, net: 3, trades: 2 },
      { day: DAY1 + DAY_MS, net: 0, trades: 0 },
      { day: DAY1 + 2 * DAY_MS, net: 0, trades: 0 },
      { day: DAY1 + 3 * DAY_MS, net: 4, trades: 1 },
    ]);
  });

  it("groups sort by absolute net, then by count", () => {
    const list = [
      { ...trade(1, 1), bot: "a" },
      { ...trade(-6, 2, "sl"), bot: "b" },
      { ...trade(3, 3), bot: "c" },
      { ...trade(3, 4), bot: "c" },
      { ...trade(6, 5), bot: "d" },
    ];
    const g = groupTrades(list, (x) => x.bot);
    expect(g.map((x) => x.key)).toEqual(["c", "b", "d", "a"]);
    expect(g[0]).toMatchObject({ wins: 2, losses: 0, net: 6, avgPct: 3 });
  });
});

describe("closed cycles", () => {
  const now = Date.UTC(2026, 11, 31, 12);
  const facts = (over: Partial<CycleFacts> = {}): CycleFacts => ({ seq: 4, reason: "tp", closedAt: now - 300_000, simNet: 1.5, simPct: 0.75, ...over });
  const view = (cycles: LiveView["cycles"]): LiveView => blank("LiveView", { botId: "sb_x", symbol: "BTCUSDT", enabled: true, armed: true, halted: null, realQty: 0, cycles });

  it.each<[string, RealResult, string]>([
    ["paper", null, "Cycle #4 closed (take profit): +1.50 USDT (+0.75% of budget), fees included"],
    ["known", { kind: "known", netUsdt: -0.2 }, "Cycle #4 closed (take profit): -0.20 USDT (real), fees estimated · app's full-size simulation +1.50 USDT"],
    ["pending", { kind: "pending" }, "Cycle #4 closed (take profit): exchange result pending sync · app's full-size simulation +1.50 USDT"],
    ["none", { kind: "none" }, "Cycle #4 closed (take profit): no exchange order in this cycle · app's full-size simulation +1.50 USDT"],
  ])("a %s cycle line", (_k, real, text) => {
    expect(cycleLine(t, facts(), real)).toBe(text);
  });

  it("without a reason or a percent", () => {
    expect(cycleLine(t, facts({ reason: null, simPct: null }), null)).toBe("Cycle #4 closed: +1.50 USDT, fees included");
    expect(rowMeta(t, facts({ reason: null }), now)).toMatch(/^#4 · — · /);
  });

  it("a reason without a text is shown as it is", () => {
    expect(cycleLine(t, facts({ reason: "somethingNew" }), null)).toMatch(/^Cycle #4 closed \(somethingNew\): /);
  });

  it("a live bot's cycle missing from its view is pending for 10 minutes, then none", () => {
    expect(realResultOf(facts(), view([]), true, now)).toEqual({ kind: "pending" });
    expect(realResultOf(facts({ closedAt: now - 600_000 }), view([]), true, now)).toEqual({ kind: "none" });
    expect(realResultOf(facts(), null, false, now)).toBeNull();
    expect(realResultOf(facts(), view([blank("RealCycle", { seq: 4, closed: true, netUsdt: 2, sim: null })]), false, now)).toEqual({ kind: "known", netUsdt: 2 });
    expect(netToShow(facts(), { kind: "pending" })).toBeNull();
    expect(netToShow(facts(), null)).toBe(1.5);
  });

  it("reads cycle-closed notes", () => {
    expect(factsFromNote({ detail: "sl|7|-2.5|", atMs: 9 })).toEqual({ seq: 7, reason: "sl", closedAt: 9, simNet: -2.5, simPct: null });
    expect(factsFromNote({ detail: "|7||", atMs: 9 })?.reason).toBeNull();
    expect(factsFromNote({ detail: "sl|x|1|2", atMs: 9 })).toBeNull();
    expect(factsFromNote({ detail: "sl|7|1", atMs: 9 })).toBeNull();
  });

  const row = (over: Some<StrategyPnlRow>): StrategyPnlRow =>
    blank("ClosedCycleRow", {
      botId: "sb_p",
      seq: 1,
      botName: "P",
      archived: false,
      kind: "dca",
      symbol: "BTCUSDT",
      side: "long",
      exitReason: "tp",
      pnlQuote: 1,
      pnlPctBudget: 0.5,
      closedAt: now - 1000,
      ...over,
    });

  it("the latest closed cycle: the later of the live view and the paper list", () => {
    const v = view([blank("RealCycle", { seq: 3, closed: false, netUsdt: 0, sim: { closedAt: now - 5000, exitReason: "tp", netUsdt: 1, pctBudget: 1 } })]);
    const recent = [row({ botId: "sb_x", seq: 2, closedAt: now - 100 }), row({ botId: "sb_x", seq: 3, closedAt: now })];
    expect(latestClosedCycle("sb_x", v, false, recent)).toMatchObject({ facts: { seq: 2 }, real: null });
    expect(latestClosedCycle("sb_x", v, true, recent)).toMatchObject({ facts: { seq: 3 }, real: { kind: "pending" } });
  });

  it("the day's tally and its lines", () => {
    const v = view([
      blank("RealCycle", { seq: 1, closed: true, netUsdt: 2, sim: { closedAt: now - 10, exitReason: "tp", netUsdt: 1, pctBudget: 1 } }),
      blank("RealCycle", { seq: 2, closed: false, netUsdt: 0, sim: { closedAt: now - 5, exitReason: "sl", netUsdt: -1, pctBudget: -1 } }),
      blank("RealCycle", { seq: 0, closed: true, netUsdt: 9, sim: { closedAt: now - DAY_MS, exitReason: "tp", netUsdt: 1, pctBudget: 1 } }),
    ]);
    const recent = [row({ pnlQuote: 1.25 }), row({ seq: 2, pnlQuote: 1 }), row({ seq: 3, closedAt: now - DAY_MS }), row({ botId: "sb_x", seq: 1 })];
    const tally = dayTally(recent, [v], (id) => id === "sb_x", now);
    expect(tally).toMatchObject({ paperCount: 2, paperNet: 2.25, liveCount: 1, liveNet: 2, pendingCount: 1 });
    expect(tally.latest?.botId).toBe("sb_x");
    expect(dayLines(t, tally)).toEqual([
      "Paper cycles: 2, +2.25 USDT",
      "Live cycles: 1, +2.00 USDT (real), fees estimated",
      "Live cycles pending sync: 1",
    ]);
  });
});

type RealResult = Parameters<typeof cycleLine>[2];
