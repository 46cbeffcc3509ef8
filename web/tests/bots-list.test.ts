// The bots list's filters, counts and sort, and the dashboard's figures.
import { describe, expect, it } from "vitest";
import {
  bulkCounts,
  countBy,
  filtersPath,
  matches,
  nextSort,
  parseSort,
  readFilters,
  signalFacets,
  sortSignalRows,
  stateOptions,
  strategyFacets,
  type BotSort,
} from "../src/features/bots/list";
import { signalBotRows } from "../src/features/bots/rows";
import type { BotDeskStatus, OpenPositionView } from "../src/features/bots/types";
import { openPosition } from "./harness/positions";
import { blank, type Some } from "./harness/records";
import { dailyLoss, openPnlKpi, realizedKpi, worstFirst } from "../src/features/dashboard/kpis";
import type { StrategyBotView } from "../src/features/strategy/types";

const pos = (signalId: string, over: Some<OpenPositionView> = {}): OpenPositionView => openPosition({ signalId, ...over });
const status = (over: Some<BotDeskStatus>): BotDeskStatus => blank("BotDeskStatus", over);
const bot = (id: string, over: Some<StrategyBotView> = {}): StrategyBotView =>
  blank("StrategyBotView", { id, name: `Bot ${id}`, kind: "dca", symbol: "ETHUSDT", createdAt: 0, runState: "stopped", acceptingNewCycles: false, openCycle: null, ...over });

describe("filters in the route", () => {
  it("reads comma lists, drops empty values and writes them back", () => {
    const f = readFilters(new URLSearchParams("q=btc&state=needsArm,,running&type="));
    expect(f).toEqual({ q: "btc", type: [], state: ["needsArm", "running"], market: [], mode: [], exchange: [] });
    expect(filtersPath(f)).toBe("/bots?q=btc&state=needsArm%2Crunning");
    expect(filtersPath({ ...f, q: "", state: [] })).toBe("/bots");
  });

  it("a selected state stays an option though nothing has it; the first five are always there", () => {
    expect(stateOptions(new Map(), ["needsArm"])).toEqual(["running", "pausedOpen", "pausedAfterStop", "stopped", "stoppedByKillSwitch", "needsArm"]);
    expect(stateOptions(new Map([["ended", 2]]), [])).toContain("ended");
  });
});

describe("matching and counts", () => {
  const s = status({
    tradingview: { kind: "tradingview", exchangeId: "binance", symbols: ["SOLUSDT"], tv: { name: "Breakout", budgetUsdt: 100 } },
    tradingviewRunning: true,
    pine: { kind: "pine", mode: "live", exchangeId: "binance", pine: { name: "Trend", budgetUsdt: 50 } },
    futures: { kind: "futures", capital: 30 },
  });
  const rows = signalBotRows(s);
  const facets = [
    ...rows.map((r) => signalFacets(r, r.name ?? r.kind)),
    strategyFacets(bot("sb_a", { acceptingNewCycles: true, market: "futures" }), null, new Set(["sb_a"])),
  ];
  const base = readFilters(new URLSearchParams());

  it.each([
    ["sol", ["tradingview"]],
    ["  TREND ", ["pine"]],
    ["ethusdt", ["sb_a"]],
  ])("search %j finds names and symbols", (q, want) => {
    const ids = facets.map((f, i) => (matches(f, { ...base, q }) ? (i < rows.length ? rows[i].id : "sb_a") : null)).filter(Boolean);
    expect(ids).toEqual(want);
  });

  it("each group counts over what the other groups keep", () => {
    const f = { ...base, mode: ["live"] };
    expect(Object.fromEntries(countBy(facets, f, "type"))).toEqual({ pine: 1, dca: 1 });
    // The mode group itself counts as if nothing were chosen in it.
    expect(Object.fromEntries(countBy(facets, f, "mode"))).toEqual({ paper: 2, live: 2 });
    expect(Object.fromEntries(countBy(facets, base, "state"))).toEqual({ running: 2, needsArm: 1, retired: 1 });
  });
});

describe("sort and bulk actions", () => {
  it("a header goes descending, ascending, then no sort; a stored sort is checked", () => {
    let s: BotSort | null = null;
    const seen: (string | null)[] = [];
    for (const key of ["capital", "capital", "capital", "openPositions"] as const) {
      s = nextSort(s, key);
      seen.push(s ? `${s.key}:${s.dir}` : null);
    }
    expect(seen).toEqual(["capital:desc", "capital:asc", null, "openPositions:desc"]);
    expect(parseSort('{"key":"capital","dir":"asc"}')).toEqual({ key: "capital", dir: "asc" });
    expect(parseSort('{"key":"name","dir":"asc"}')).toBeNull();
    expect(parseSort("{oops")).toBeNull();
  });

  it("a missing capital sorts as -1", () => {
    const rows = signalBotRows(
      status({ tradingview: { kind: "tradingview", tv: { name: "A", budgetUsdt: 10 } }, pine: { kind: "pine", pine: { name: "B", budgetUsdt: Number.NaN } } }),
    );
    expect(sortSignalRows(rows, { key: "capital", dir: "asc" }).map((r) => r.id)).toEqual(["pine", "tradingview"]);
    expect(sortSignalRows(rows, { key: "capital", dir: "desc" }).map((r) => r.id)).toEqual(["tradingview", "pine"]);
  });

  it("bulk delete skips running bots and bots with positions; live ones are counted", () => {
    const rows = signalBotRows(
      status({
        tradingview: { kind: "tradingview", tv: { name: "A" } },
        tradingviewRunning: true,
        pine: { kind: "pine", mode: "live", pine: { name: "B" } },
        futures: { kind: "futures" },
        openPositions: [pos("x", { botKind: "futures" })],
      }),
    );
    expect(bulkCounts(rows)).toEqual({ running: 1, deletable: 1, live: 1 });
  });
});

describe("dashboard figures", () => {
  it("open P&L: skeleton, nothing open, partly priced, priced with cycles; live money left out", () => {
    const s = status({ openPositions: [pos("a"), pos("b", { live: true })], marks: [] });
    expect(openPnlKpi(false, s, [], new Set()).kind).toBe("loading");
    expect(openPnlKpi(true, s, null, new Set()).kind).toBe("loading");
    expect(openPnlKpi(true, status({}), [], new Set())).toEqual({ kind: "none" });
    expect(openPnlKpi(true, s, [], new Set())).toEqual({ kind: "partial", priced: 0, open: 1 });
    const priced = status({ ...s, marks: [{ botKind: "tradingview", signalId: "a", price: 1, pnlUsdt: -2, pnlPct: -1, atMs: 0 }] });
    const cycle = blank("OpenCycleView", { avgEntry: 1, notional: 1, unrealizedQuote: 5, openedAt: 0 });
    expect(openPnlKpi(true, priced, [bot("sb_x", { openCycle: cycle }), bot("sb_live", { openCycle: cycle })], new Set(["sb_live"]))).toEqual({
      kind: "priced",
      value: 3,
      signal: -2,
      strategy: 5,
    });
  });

  it("realized: strategy totals only for paper figures; a result needs a trade or a cycle", () => {
    const stats = blank("PnlStats");
    const strat = blank("StrategyPnl", { totals: { cycles: 2, netQuote: 4, todayQuote: 1, todayCycles: 1 } });
    expect(realizedKpi(null, strat, false, "simulated", "today").loaded).toBe(false);
    expect(realizedKpi(stats, null, false, "simulated", "today").value).toBeNull();
    expect(realizedKpi(stats, strat, false, "simulated", "today")).toMatchObject({ value: 1, withStrategy: true });
    expect(realizedKpi({ ...stats, totalTrades: 3, netPnlQuote: -6 }, strat, true, "real", "all")).toMatchObject({ value: -6, withStrategy: false, trades: 3 });
  });

  it("daily loss: -30 of a 6 % limit on 1,000 is half used", () => {
    expect(dailyLoss(1000, 6, -30)).toEqual({ limit: 60, used: 0.5 });
    expect(dailyLoss(1000, 6, 12)).toEqual({ limit: 60, used: 0 });
    expect(dailyLoss(null, 6, -30)).toBeNull();
  });

  it("nine open paper positions: eight listed, worst first, unpriced last", () => {
    const open = Array.from({ length: 9 }, (_, i) => pos(`p${i}`));
    const marks = open.slice(1).map((p, i) => ({ botKind: p.botKind, signalId: p.signalId, price: 1, pnlUsdt: i - 4, pnlPct: 0, atMs: 0 }));
    const w = worstFirst(status({ openPositions: open, marks }));
    expect(w.more).toBe(1);
    expect(w.rows.map((p) => p.signalId)).toEqual(["p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8"]);
  });
});
