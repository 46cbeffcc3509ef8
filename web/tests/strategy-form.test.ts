// The strategy form's arithmetic: minimum budget steps, the opening budget of a
// new bot, fitting the order count, and the order in which it says what blocks
// saving or starting.
import { describe, expect, it } from "vitest";
import {
  availability,
  budgetRoom,
  cleanSymbol,
  defaultName,
  fitOrders,
  needsLiquidationConfirm,
  openingBudget,
  paperMinimum,
  roundUpBudget,
  setMarket,
  setSizing,
  startBlocked,
  stopLossOnValue,
  withSide,
} from "../src/features/strategyform/logic";
import { estimateLine, stopFromEntry } from "../src/features/strategyform/StrategyForm";
import type { BudgetFloor, DcaParams, FormConfig, GridParams } from "../src/features/strategyform/types";
import { blank, type Some } from "./harness/records";

const dca = (over: Some<FormConfig> = {}, params: Some<DcaParams> = {}): FormConfig =>
  blank("StrategyConfig", {
    name: "DCA BTCUSDT #1",
    exchangeId: "binance",
    market: "futures",
    symbol: "BTCUSDT",
    side: "long",
    budget: 50,
    leverage: 1,
    start: { type: "immediately" },
    restart: { cooldownMin: 0 },
    maxDrawdownPct: null,
    portfolioBreaker: true,
    params: { kind: "dca", maxSo: 5, soStepPct: 1, stepScale: 1, volumeScale: 1, tpPct: 1, baseWeight: 1, safetyWeight: 1, slPct: null, ...params },
    ...over,
  });

const grid = (over: Some<FormConfig> = {}, params: Some<GridParams> = {}): FormConfig =>
  blank("StrategyConfig", {
    ...dca(over),
    pauseInBtcDowntrend: true,
    params: { kind: "grid", range: { type: "relative", lowerPct: 8, upperPct: 8 }, nGrids: 10, spacing: "geom", stopOutPct: null, trailingUp: true, trailUpLimit: 120, ...params },
  });

const floor = (minBudget: number | null, orders = 6, paperMinBudget: number | null = null): BudgetFloor => blank("BudgetFloor", { minBudget, paperMinBudget, minOrder: 5, orders });

describe("minimum budget", () => {
  it.each([
    [73.2, 75],
    [100, 100],
    [100.01, 110],
    [999.5, 1000],
    [1001, 1050],
    [10_001, 10_100],
    [5, 5],
  ])("%s rounds up to %s", (min, want) => expect(roundUpBudget(min)).toBe(want));

  it("the paper minimum is the larger of the two", () => {
    expect(paperMinimum(floor(40, 6, 55))).toBe(55);
    expect(paperMinimum(floor(40))).toBe(40);
    expect(paperMinimum(floor(null, 6, 55))).toBeNull();
  });
});

describe("opening budget", () => {
  it.each([
    ["a budget below the minimum takes the rounded minimum", 50, 73.2, 200, 75, false],
    ["a budget above the minimum stays", 120, 73.2, 200, 120, false],
    ["the room lowers the budget to whole USDT", 500, 73.2, 300.7, 300, false],
    ["unknown room still rounds up", 50, 73.2, null, 75, false],
    ["the room truncated to the cent when the step does not fit", 50, 73.2, 74.129, 74.12, false],
    ["a minimum with tenths of a cent takes the room to the cent", 50, 73.201, 73.215, 73.21, false],
    ["room below the minimum keeps the budget and fits the orders", 50, 73.2, 60, 50, true],
    ["no minimum keeps the budget", 50, null, 200, 50, false],
  ] as const)("%s", (_, initial, min, free, budget, fit) => {
    expect(openingBudget(initial, min, free)).toEqual({ budget, fitOrders: fit });
  });
});

describe("order-count fit", () => {
  const floors: Record<number, number> = { 4: 90, 3: 70, 2: 52, 1: 35, 0: 20 };
  const source = async (c: FormConfig) => floor(floors[(c.params as { maxSo: number }).maxSo] ?? 999, 0);

  it("lowers the safety orders until the budget covers the minimum", async () => {
    const r = await fitOrders(dca(), 60, floor(110, 6), source);
    expect(r).toEqual({ kind: "fitted", budget: 60, from: 5, to: 2, configured: 5 });
  });

  it("says the smallest minimum when even one entry does not fit", async () => {
    expect(await fitOrders(dca(), 10, floor(110, 6), source)).toEqual({ kind: "none", budget: 10, smallest: 20 });
  });

  it("a floor without a minimum ends the fit without a result", async () => {
    expect(await fitOrders(dca(), 10, floor(110, 6), async () => floor(null))).toBeNull();
  });

  it("a grid stops at two intervals", async () => {
    const seen: number[] = [];
    const r = await fitOrders(grid(), 1, floor(500), async (c) => {
      seen.push((c.params as { nGrids: number }).nGrids);
      return floor(400);
    });
    expect(seen[seen.length - 1]).toBe(2);
    expect(r).toEqual({ kind: "none", budget: 1, smallest: 400 });
  });
});

describe("availability and what blocks a start", () => {
  const room = budgetRoom({ balance: 1000, budgetCapPct: 50, reservedBudget: 300 }, null);
  const base = { invalid: false, saving: false, verdict: null, budget: 100, room } as const;

  it("room: cap and free; a running bot counts its own budget back", () => {
    expect(room).toEqual({ cap: 500, free: 200, limit: 500 });
    expect(budgetRoom({ balance: 1000, budgetCapPct: 50, reservedBudget: 300 }, 100)).toEqual({ cap: 500, free: 300, limit: 300 });
    expect(budgetRoom(null, null)).toBeNull();
  });

  it.each([
    ["nothing is said while saving", { ...base, saving: true, invalid: true }, null],
    ["nothing is said while the verdict is pending", { ...base, verdict: "pending" as const, invalid: true }, null],
    ["invalid fields come before the verdict", { ...base, invalid: true, verdict: { code: "tpInvalid", field: "tpPct" } }, "invalid"],
    ["the verdict comes before the budget", { ...base, budget: 900, verdict: { code: "tpInvalid" } }, "verdict"],
    ["over the cap", { ...base, budget: 600 }, "overCap"],
    ["above the free room but within the cap", { ...base, budget: 300 }, "aboveFree"],
    ["below the minimum the form shows", { ...base, budget: 50, belowMin: 75 }, "belowMin"],
    ["nothing blocks", base, null],
  ] as const)("%s", (_, input, want) => {
    expect(startBlocked(input as never)?.kind ?? null).toBe(want);
  });

  it("the over-cap reason and the above-free reason carry their figures", () => {
    expect(startBlocked({ ...base, budget: 600 })).toEqual({ kind: "overCap", free: 200, limit: 500 });
    expect(startBlocked({ ...base, budget: 300, room: { cap: 500, free: 200.129, limit: 500 } })).toEqual({ kind: "aboveFree", budget: 300, free: 200.12 });
  });

  it.each([
    [{ invalid: false, saving: false, verdict: null, isNew: true, dirty: false, allowed: { save: true, start: true } }, true, true],
    [{ invalid: false, saving: false, verdict: null, isNew: true, dirty: false, allowed: { save: true, start: false } }, true, false],
    [{ invalid: false, saving: false, verdict: null, isNew: false, dirty: false, allowed: { save: true, start: true } }, false, false],
    [{ invalid: false, saving: false, verdict: "pending", isNew: true, dirty: true, allowed: { save: true, start: true } }, false, false],
    [{ invalid: true, saving: false, verdict: null, isNew: true, dirty: true, allowed: { save: true, start: true } }, false, false],
    [{ invalid: false, saving: false, verdict: null, isNew: true, dirty: true, allowed: { save: true, start: true }, belowMin: true }, false, false],
  ] as const)("availability %o", (input, submit, start) => {
    expect(availability(input as never)).toEqual({ canSubmit: submit, canStart: start });
  });
});

describe("what a choice sets", () => {
  it("spot sets long and 1x", () => {
    const c = setMarket(dca({ side: "short", leverage: 5 }), "spot");
    expect([c.market, c.side, c.leverage]).toEqual(["spot", "long", 1]);
  });

  it("a grid leaving long clears trailing up and the trend hold", () => {
    const c = withSide(grid(), "short");
    expect(c.params).toMatchObject({ trailingUp: false, trailUpLimit: null });
    expect(c.pauseInBtcDowntrend).toBe(false);
    expect(withSide(grid(), "long").pauseInBtcDowntrend).toBe(true);
  });

  it("fixed sizing takes a tenth of the budget, at least 5; weights go back to 1 and 1", () => {
    expect(setSizing(dca({ budget: 300 }), true).params).toMatchObject({ baseOrder: 30, safetyOrder: 30, baseWeight: null, safetyWeight: null });
    expect(setSizing(dca({ budget: 20 }), true).params).toMatchObject({ baseOrder: 5 });
    expect(setSizing(dca({}, { baseOrder: 30, safetyOrder: 30 }), false).params).toMatchObject({ baseOrder: null, safetyOrder: null, baseWeight: 1, safetyWeight: 1 });
  });

  it.each([
    [{ referencePrice: 1, requiredCapital: 0, dca: { suggestedSlPct: 7 } }, 7],
    [{ referencePrice: 1, requiredCapital: 0, dca: { maxCoveragePct: 12.4 } }, 17],
    [{ referencePrice: 1, requiredCapital: 0, dca: { maxCoveragePct: 88 } }, 90],
    [null, 15],
  ])("a stop loss turned on takes %o → %s", (p, want) => expect(stopLossOnValue(p as never)).toBe(want));

  it.each([
    ["leveraged DCA without a stop", dca({ leverage: 3 }), null, true],
    ["a short DCA at 1x", dca({ side: "short" }), null, true],
    ["with a margin stop", dca({ leverage: 3 }, { stopMarginPct: 20 }), null, false],
    ["with a stop loss", dca({ leverage: 3 }, { slPct: 5 }), null, false],
    ["the preview shows no liquidation", dca({ leverage: 3 }), { referencePrice: 1, requiredCapital: 0, dca: { liqPrice: null } }, false],
    ["a grid with a liquidation and no stop-out", grid({ leverage: 1 }), { referencePrice: 1, requiredCapital: 0, grid: { liqPriceTop: 90 } }, true],
    ["a grid with a stop-out", grid({ leverage: 5 }, { stopOutPct: 3 }), null, false],
  ] as const)("confirm before saving: %s", (_, c, p, want) => expect(needsLiquidationConfirm(c, p as never)).toBe(want));
});

describe("names from the address", () => {
  it("a symbol is upper-cased and stripped; a new bot is numbered after the others", () => {
    expect(cleanSymbol("eth-usdt")).toBe("ETHUSDT");
    expect(defaultName("grid", "ETHUSDT", 2)).toBe("Grid ETHUSDT #3");
  });
});

describe("the stop-loss estimate without a price", () => {
  // The estimate has no stop price then; the stop is told by its distance from the average entry.
  const t = (k: string, o?: Record<string, unknown>) => `${k} ${JSON.stringify(o)}`;
  const estimate = blank("SlEstimate", { stopPrice: null, avgEntry: null, lossQuote: 12, lossPctOfBudget: 4 });
  it.each<[string, "long" | "short", number | null, string]>([
    ["a long's stop lies below", "long", 8, "−8%"],
    ["a short's stop lies above", "short", 2.5, "+2.5%"],
    ["no distance known", "long", null, "—"],
  ])("%s", (_n, side, distance, rel) => {
    expect(estimateLine(t, estimate, stopFromEntry(side, distance))).toBe(`strategyForm.estimate.rel ${JSON.stringify({ loss: "12", pct: "4", rel })}`);
  });
  it("a stop price, when there is one, is named instead", () => {
    expect(estimateLine(t, { ...estimate, stopPrice: 55 }, -8)).toContain("strategyForm.estimate.price");
  });
});
