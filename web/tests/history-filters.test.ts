// The history page's selection: the address read as filters, the range
// start in UTC days, the option counts, the right pane's facts and the
// chart's geometry.
import { describe, expect, it } from "vitest";
import {
  dailyBars,
  filterTrades,
  fundingEffect,
  linePlot,
  optionCounts,
  rangeStart,
  readHistoryQuery,
  selectionFacts,
  tpName,
} from "../src/features/history/filters";
import { dailyNet, DAY_MS, equityCurve } from "../src/features/trades/stats";
import type { TradeRecord } from "../src/features/trades/types";
import { blank, type Some } from "./harness/records";

const at = (iso: string) => Date.parse(iso);
const trade = (over: Some<TradeRecord>): TradeRecord =>
  blank("TradeRecord", {
    id: 1,
    closedAt: at("2026-12-29T10:00:00Z"),
    botKind: "tradingview",
    symbol: "BTCUSDT",
    direction: "long",
    live: false,
    manual: false,
    signalId: "s",
    exitReason: "tp",
    pnlPct: 1,
    pnlQuote: 1,
    ...over,
  });

describe("history filters", () => {
  // Tuesday 29 Dec 2026, 15:30 UTC.
  const tuesday = at("2026-12-29T15:30:00Z");
  it.each([
    ["today", "2026-12-29T00:00:00Z"],
    ["7d", "2026-12-23T00:00:00Z"],
    ["30d", "2026-11-30T00:00:00Z"],
    ["90d", "2026-10-01T00:00:00Z"],
  ] as const)("%s starts at %s", (range, iso) => {
    expect(rangeStart(range, tuesday)).toBe(at(iso));
  });

  it("reads the address, dropping empty and unknown values", () => {
    const q = readHistoryQuery(new URLSearchParams("q=%20eth%20&kind=pine,,tradingview&side=long,up&exit=sl&range=week"));
    expect(q).toEqual({ q: "eth", kinds: ["pine", "tradingview"], sides: ["long"], exits: ["sl"], range: null });
  });

  const list = [
    trade({ id: 1, symbol: "BTCUSDT", botKind: "tradingview", direction: "long", exitReason: "tp", closedAt: at("2026-12-29T01:00:00Z") }),
    trade({ id: 2, symbol: "ETHUSDT", botKind: "pine", direction: "short", exitReason: "sl", closedAt: at("2026-12-28T23:59:59Z") }),
    trade({ id: 3, symbol: "ethbtc", botKind: "tradingview", direction: "short", exitReason: "sl", closedAt: at("2026-12-20T12:00:00Z") }),
  ];
  it.each([
    ["nothing set", "", [1, 2, 3]],
    ["symbol text, any case", "q=ETH", [2, 3]],
    ["kind set", "kind=pine", [2]],
    ["side and exit", "side=short&exit=sl", [2, 3]],
    ["today only", "range=today", [1]],
    ["7 days holds the Wednesday before", "range=7d", [1, 2]],
    ["every filter at once", "q=eth&kind=tradingview&side=short&exit=sl&range=30d", [3]],
  ])("%s", (_, query, ids) => {
    expect(filterTrades(list, readHistoryQuery(new URLSearchParams(query)), tuesday).map((t) => t.id)).toEqual(ids);
  });

  it("counts the options present, most frequent first", () => {
    expect(optionCounts(list.map((t) => t.exitReason))).toEqual([
      { value: "sl", count: 2 },
      { value: "tp", count: 1 },
    ]);
  });

  it("sums up the selection", () => {
    const f = selectionFacts([
      trade({ closedAt: 5, direction: "long", pnlQuote: 2 }),
      trade({ closedAt: 2, direction: "short", pnlQuote: -1 }),
      trade({ closedAt: 9, direction: "long", pnlQuote: 0 }),
    ]);
    expect(f).toEqual({ first: 2, last: 9, longs: 2, shorts: 1, gains: 1, losses: 1 });
  });

  it.each([
    [undefined, "TP1"],
    ["", "TP1"],
    ["tp2", "TP2"],
    ["custom:1.5", "Custom +1.5%"],
  ])("target %s reads %s", (target, text) => {
    expect(tpName(target, "Custom")).toBe(text);
  });

  it.each([
    [0.012, -0.012],
    [-0.004, 0.004],
    [0, 0],
    [null, null],
    [undefined, null],
  ])("funding %s has the effect %s", (pct, effect) => {
    expect(fundingEffect({ fundingPct: pct as number | null })).toBe(effect);
  });
});

describe("history chart", () => {
  it("draws one trade as two points from zero", () => {
    const p = linePlot(equityCurve([trade({ pnlQuote: -5, closedAt: 1000 })]))!;
    expect(p.points).toEqual([
      { x: 0, y: 0 },
      { x: 0, y: 100 },
    ]);
    expect(p.zeroY).toBe(0);
    expect(p.up).toBe(false);
  });

  it("scales between the lowest and highest value, zero included", () => {
    const p = linePlot([
      { ts: 0, value: 0 },
      { ts: 10, value: 30 },
      { ts: 20, value: -10 },
    ])!;
    expect(p.points.map((q) => [q.x, q.y])).toEqual([
      [0, 75],
      [50, 0],
      [100, 100],
    ]);
    expect(p.zeroY).toBe(75);
  });

  it("keeps the last 120 of 150 trading days and says so", () => {
    const trades = Array.from({ length: 150 }, (_, i) => trade({ id: i, closedAt: i * DAY_MS + 3600_000, pnlQuote: i % 3 === 0 ? 0 : i % 2 ? 2 : -1 }));
    const { bars, cut } = dailyBars(dailyNet(trades));
    expect(bars).toHaveLength(120);
    expect(cut).toBe(true);
    expect(bars[0].day).toBe(30 * DAY_MS);
    expect(bars.find((b) => b.net === 0)!.height).toBe(0);
    expect(bars.find((b) => b.net === 2)!.height).toBe(50);
    expect(bars.find((b) => b.net === -1)!.height).toBe(25);
  });

  it("gives a tiny day at least 4% of the plot", () => {
    const { bars, cut } = dailyBars([
      { day: 0, net: 100, trades: 1 },
      { day: DAY_MS, net: 1, trades: 1 },
    ]);
    expect(bars.map((b) => b.height)).toEqual([50, 4]);
    expect(cut).toBe(false);
  });
});
