// The DCA and grid list pages, the stop-plan lines and the budget-cap block.
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { StrategyListPage } from "../src/features/strategylist/StrategyListPage";
import { durationText, paperTotal, tailText } from "../src/features/strategylist/StrategyBotsTable";
import { capBlock } from "../src/features/strategyform/BudgetCapBlock";
import { stopPlanLines, type StopPlan } from "../src/features/strategyform/stopPlan";
import type { VaultStore } from "../src/data/vault/store";
import { t } from "../src/i18n";
import { installFakeShell, type FakeShell } from "./fakeShell";
import { inEnglish, QUIET_DESK, renderInDesk, routeTo, settler, tearDown } from "./harness/page";
import { blank, type Some } from "./harness/records";

inEnglish();

const bot = (over: Record<string, unknown>) => ({
  id: "sb_aaaaaaaaaaaa",
  kind: "dca",
  name: "DCA BTCUSDT #1",
  exchangeId: "binance",
  symbol: "BTCUSDT",
  side: "long",
  market: "futures",
  leverage: 3,
  runState: "armed",
  acceptingNewCycles: true,
  budget: 200,
  equity: 210,
  realizedQuote: 8,
  drawdownPct: -1,
  maxDrawdownPct: -4,
  cyclesDone: 2,
  createdAt: 1,
  openCycle: blank("OpenCycleView", { avgEntry: 1, notional: 1, unrealizedQuote: 2, openedAt: 1 }),
  ...over,
});

describe("strategy table figures", () => {
  it.each<[number, string]>([
    [0, "None"],
    [30 * 60_000, "1 h"],
    [5 * 3_600_000, "5 h"],
    [86_400_000 + 2.6 * 3_600_000, "1 d 3 h"],
    // Rounded hours carry into the days.
    [5 * 86_400_000 + 23.6 * 3_600_000, "6 d 0 h"],
    [23.7 * 3_600_000, "1 d 0 h"],
  ])("duration %d ms reads %s", (ms, text) => {
    expect(durationText(t, ms)).toBe(text);
  });

  it("the paper total is equity minus budget and its share of the budget", () => {
    expect(paperTotal({ equity: 210, budget: 200 })).toEqual({ quote: 10, pct: 5 });
    expect(paperTotal({ equity: 10, budget: 0 })).toEqual({ quote: 10, pct: null });
  });

  it("the loss tail names the open cycle's age only while one is open", () => {
    const tail = blank("BotTailView", { botId: "x", worstAdversePct: -7.5, liquidations: 1, longestCycleMs: 2 * 3_600_000, openSince: 1_000 });
    expect(tailText(t, tail, true, 1_000 + 3_600_000)).toBe("Worst -7.50% · Liquidations 1 · Longest 2 h · Open 1 h");
    expect(tailText(t, tail, false, 5_000)).toBe("Worst -7.50% · Liquidations 1 · Longest 2 h");
  });
});

describe("stop-plan lines", () => {
  const plan = (over: Some<StopPlan>): StopPlan =>
  blank("StopPlan", { source: "leverage", marginPct: 30, leverage: 3, stop: { distancePct: 9, marginLossPct: 27, cappedByLiquidation: false }, ordersBefore: 5, ordersAfter: 5, ...over });
  it.each<[string, StopPlan, "dca" | "grid", string, string[]]>([
    ["leverage stop, long", plan({}), "dca", "long", ["Stop: 9% below the average entry · at most 27% of margin at 3× leverage"]],
    ["own stop, short", plan({ source: "manual", marginPct: null }), "dca", "short", ["Stop: 9% above the average entry (your own stop) · at most 27% of margin at 3× leverage"]],
    [
      "orders dropped",
      plan({ ordersAfter: 3 }),
      "dca",
      "long",
      ["Stop: 9% below the average entry · at most 27% of margin at 3× leverage", "5 safety orders → 3 (the stop at −9% leaves room for 3)"],
    ],
    [
      "capped, grid short",
      plan({ ordersBefore: 4, ordersAfter: 2, stop: { distancePct: 9, marginLossPct: 27, cappedByLiquidation: true } }),
      "grid",
      "short",
      [
        "Stop: 9% above the average entry · at most 27% of margin at 3× leverage",
        "4 sell levels → 2 (the stop at +9% leaves room for 2)",
        "The liquidation cap sets this stop: it sits at 80% of the distance to liquidation.",
      ],
    ],
  ])("%s", (_name, p, kind, side, lines) => {
    expect(stopPlanLines(t, p, kind, side).map((l) => l.text)).toEqual(lines);
  });

  it("no safety order left is a warning, and a neutral grid gets both sides", () => {
    expect(stopPlanLines(t, plan({ ordersAfter: 0 }), "dca", "long")[1]).toMatchObject({ warn: true });
    const neutral = stopPlanLines(t, plan({ shortSide: { stop: { distancePct: 4, marginLossPct: 12, cappedByLiquidation: false }, ordersBefore: 3, ordersAfter: 3 } }), "grid", "neutral");
    expect(neutral.map((l) => l.text)).toEqual([
      "Long side: Stop: 9% below the average entry · at most 27% of margin at 3× leverage",
      "Short side: Stop: 4% above the average entry · at most 12% of margin at 3× leverage",
    ]);
  });
});

describe("budget-cap block", () => {
  const risk = blank("StrategyRiskView", { balance: 1000, budgetCapPct: 50, reservedBudget: 450 });
  const bots = [
    bot({ id: "sb_a", name: "Small", budget: 150 }),
    bot({ id: "sb_b", name: "Large", budget: 300 }),
    bot({ id: "sb_c", name: "Stopped", budget: 900, acceptingNewCycles: false, openCycle: null }),
  ] as never[];
  it("stays away while budget and minimum fit the free room", () => {
    expect(capBlock(t, risk, bots, 50, 40)).toBeNull();
  });
  it("names the running bots largest budget first and says Create bot still saves it stopped", () => {
    const b = capBlock(t, risk, bots, 120, 40)!;
    expect(b.headline).toBe("Budget cap: 450 of 500 USDT reserved by 2 running bots (Large 300 USDT, Small 150 USDT)");
    expect(b.freeLine).toBe("Free under the cap: 50 USDT · This bot's budget: 120 USDT");
    expect(b.withinCap).toBe(true);
  });
  it("a full cap with one bot, a budget over the cap, and a minimum above the free room", () => {
    const b = capBlock(t, { ...risk, reservedBudget: 500 }, [bots[1]], 600, 60)!;
    expect(b.headline).toBe("Budget cap reached: 500 of 500 USDT reserved by 1 running bot (Large 300 USDT)");
    expect(b.withinCap).toBe(false);
    expect(b.minAboveFree).toBe(true);
    expect(capBlock(t, { ...risk, reservedBudget: 0 }, [], 600, null)!.headline).toBe("Budget cap: 500 USDT, nothing reserved");
  });
});

let fake: FakeShell;
let host: HTMLDivElement;
let root: Root | null = null;
const vault = { credentials: [], keysLoaded: 1, status: { state: "unlocked" } } as unknown as VaultStore;
const settle = settler(25);

describe("DCA bots page", () => {
  beforeEach(() => {
    fake = installFakeShell({
      ...QUIET_DESK,
      strategy_list: [bot({}), bot({ id: "sb_bbbbbbbbbbbb", kind: "grid", name: "Grid ETH" })],
      strategy_risk_get: { balance: 1000, budgetCapPct: 50, reservedBudget: 200, portfolioDdPct: 20, tripped: false, maxLeverage: 5 },
      strategy_tails: [{ botId: "sb_aaaaaaaaaaaa", worstAdversePct: -3, liquidations: 0, longestCycleMs: 7_200_000, openSince: null }],
      strategy_export_csv: { cyclesPath: "/x/cycles.csv", fillsPath: "/x/fills.csv" },
    });
    host = document.createElement("div");
    document.body.appendChild(host);
  });
  afterEach(async () => {
    await tearDown(root, host, fake);
    root = null;
  });

  it("lists only its kind with the paper total and tail, and exports both files", async () => {
    routeTo("#/bots/dca");
    root = await renderInDesk(host, <StrategyListPage kind="dca" />, vault);
    await settle(() => !!host.textContent?.includes("Longest 2 h"));
    expect(host.textContent).toContain("DCA BTCUSDT #1");
    expect(host.textContent).not.toContain("Grid ETH");
    expect(host.textContent).toContain("+10.00 (+5.00%)");
    expect(host.textContent).toContain("Futures · Long · 3x");
    const exp = [...host.querySelectorAll("button")].find((b) => b.textContent === "Export CSV")!;
    await act(async () => exp.click());
    await settle(() => !!host.textContent?.includes("Exported to"));
    expect(host.textContent).toContain("Exported to /x/cycles.csv · /x/fills.csv");
  });

  it("with no bot of its kind shows the empty state and the presets button", async () => {
    fake.answers.strategy_list = [];
    routeTo("#/bots/grid");
    root = await renderInDesk(host, <StrategyListPage kind="grid" />, vault);
    await settle(() => !!host.textContent?.includes("No grid bots yet"));
    expect([...host.querySelectorAll("button")].some((b) => b.textContent === "Grid presets")).toBe(true);
  });
});
