// The equity chart's geometry, the backtest window and held-aside arithmetic,
// the run store, crash replay's texts and key, the grid suggestion, and the
// backtest page against a fake shell: a run with its progress, and a failure.
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { BacktestPage } from "../src/features/backtest/BacktestPage";
import { BacktestReportPage } from "../src/features/backtest/BacktestReportPage";
import { backtestRunStore, DAY, holdout, runWindow, stripX } from "../src/features/backtest/logic";
import { crashKey, crashSummary, type CrashReplayResult } from "../src/features/strategyform/CrashReplay";
import { applySuggestion } from "../src/features/strategyform/GridSuggest";
import type { MembershipStore } from "../src/data/membership/store";
import type { VaultStore } from "../src/data/vault/store";
import { changeLanguage, t } from "../src/i18n";
import { formatDateTime } from "../src/lib/format";
import { equityGeometry } from "../src/ui/EquityChart";
import { installFakeShell, type FakeShell } from "./fakeShell";
import { inEnglish, listening, QUIET_DESK, renderInDesk, routeTo, settler, tearDown } from "./harness/page";
import { blank, type Some } from "./harness/records";

inEnglish();

describe("equity chart", () => {
  it("scales time to 0–100 and equity between the lowest and highest of budget and equity", () => {
    const g = equityGeometry(
      [
        { ts: 1000, equity: 100 },
        { ts: 2000, equity: 90 },
        { ts: 3000, equity: 120 },
      ],
      100,
    )!;
    expect(g.points).toBe("0.000,66.667 50.000,100.000 100.000,0.000");
    expect(g.baseY).toBeCloseTo(66.667, 3);
  });
  it("a flat line at the budget and a single timestamp do not divide by zero; one row draws nothing", () => {
    expect(equityGeometry([{ ts: 5, equity: 50 }, { ts: 5, equity: 50 }], 50)).toEqual({ points: "0.000,100.000 0.000,100.000", baseY: 100 });
    expect(equityGeometry([{ ts: 5, equity: 50 }], 50)).toBeNull();
  });
});

describe("backtest window and held-aside part", () => {
  const now = Date.UTC(2026, 11, 20, 15, 30);
  it("a custom window whose To is today ends now, not at tomorrow's midnight", () => {
    expect(runWindow("custom", "2026-12-01", "2026-12-20", now)).toEqual({ startMs: Date.UTC(2026, 11, 1), endMs: now });
    expect(runWindow("custom", "2026-12-01", "2026-12-10", now)).toEqual({ startMs: Date.UTC(2026, 11, 1), endMs: Date.UTC(2026, 11, 11) });
    expect(runWindow("custom", "2026-12-10", "2026-12-01", now)).toBeNull();
    expect(runWindow("90d", "", "", now)).toEqual({ startMs: now - 90 * DAY, endMs: now });
  });
  it.each<[number, string, number | "off", { pct: number | null; short: boolean }]>([
    [90 * DAY, "15m", 25, { pct: 25, short: false }],
    [2 * DAY, "1d", 10, { pct: null, short: true }],
    [90 * DAY, "1h", "off", { pct: null, short: false }],
    [30 * DAY, "1d", 50, { pct: null, short: true }],
  ])("%d ms at %s with %s held aside", (len, interval, pct, want) => {
    expect(holdout(len, interval, pct)).toEqual(want);
  });
  it("the start strip spans zero and the values", () => {
    const s = stripX([-10, 30]);
    expect([s.lo, s.hi, s.x(-10), s.x(0), s.x(30)]).toEqual([-10, 30, 4, 27, 96]);
  });
});

describe("run store", () => {
  beforeEach(() => backtestRunStore.reset());
  it("keeps one flight; progress of another token or after the end changes nothing; a failure keeps the last multi-start", () => {
    expect(backtestRunStore.begin("a")).toBe(true);
    expect(backtestRunStore.begin("b")).toBe(false);
    backtestRunStore.progress("a", { runToken: "b", done: 1, total: 3 });
    expect(backtestRunStore.get().flight?.progress).toBeNull();
    backtestRunStore.progress("a", { runToken: "a", done: 2, total: 3 });
    expect(backtestRunStore.get().flight?.progress?.done).toBe(2);
    backtestRunStore.end("a", null, { summary: { starts: 4 } } as never);
    backtestRunStore.progress("a", { runToken: "a", done: 3, total: 3 });
    expect(backtestRunStore.get().flight).toBeNull();
    backtestRunStore.begin("c");
    backtestRunStore.end("c", "historyNetwork");
    expect(backtestRunStore.get()).toMatchObject({ error: "historyNetwork", finished: 2, multi: { summary: { starts: 4 } } });
  });
});

const CONFIG = {
  schemaVersion: 1,
  name: "Grid BTCUSDT",
  exchangeId: "binance",
  market: "futures",
  symbol: "BTCUSDT",
  side: "long",
  budget: 500,
  leverage: 1,
  start: { type: "immediately" },
  restart: { cooldownMin: 0 },
  maxDrawdownPct: 25,
  params: { kind: "grid", range: { type: "relative", lowerPct: 8, upperPct: 8 }, nGrids: 20, spacing: "geom" },
  presetId: null,
};

describe("crash replay and grid suggestion", () => {
  const result = (rows: CrashReplayResult["rows"], over: Some<CrashReplayResult> = {}): CrashReplayResult =>
    blank("CrashReplayDto", {
      rows,
      windowsAsked: 5,
      beforeMs: 3 * DAY,
      afterMs: 4 * DAY,
      lossLinePct: 10,
      lostMoreThanLine: 1,
      minBudgetAtCrash: 120,
      historyFromMs: 0,
      historyToMs: DAY,
      historyBars: 24,
      source: "vorloweb",
      ...over,
    });
    const row = (rank: number, pnl: number | null, error: string | null = null) =>
      blank("CrashReplayRow", {
        window: { rank, fallFromMs: 0, fallToMs: 1, fallPct: -12, startMs: 0, endMs: DAY },
        result: { startMs: 0, endMs: DAY, totalPnlPct: pnl, ...(error ? { error } : {}) },
      });
  it("a rename keeps the key; any other change does not", () => {
    expect(crashKey({ ...CONFIG, name: "Other", presetId: "grid_short" } as never)).toBe(crashKey(CONFIG as never));
    expect(crashKey({ ...CONFIG, budget: 501 } as never)).not.toBe(crashKey(CONFIG as never));
  });
  it.each<[string, CrashReplayResult, string]>([
    ["no rows", result([]), "Crash replay: no window met the rule in the history served"],
    ["all below minimum", result([row(1, null, "paperOrderBelowSymbolMin|x"), row(2, null, "paperOrderBelowSymbolMin")]), "Budget below the minimum at crash prices in 2 of 2 windows: needs 120.00 USDT"],
    ["some ran", result([row(1, -14), row(2, 3), row(3, null, "historyEmpty")], { lossLinePct: 12.5 }), "Crash replay: 1 of 2 windows lost more than 12.5%"],
  ])("%s", (_n, r, text) => {
    expect(crashSummary(t, r)).toBe(text);
  });
  it("applying a suggestion sets a relative range, the grid count and geometric spacing; a DCA config stays", () => {
    const s = { lowerPct: 6.5, upperPct: 7, nGrids: 14, stepPct: 1, netPerGridPct: 0.8, atrHourPct: 1, atrDayPct: 3, windowLow: 1, windowHigh: 2, price: 1.5 };
    expect(applySuggestion(CONFIG as never, s).params).toEqual({ kind: "grid", range: { type: "relative", lowerPct: 6.5, upperPct: 7 }, nGrids: 14, spacing: "geom" });
    const dca = { ...CONFIG, params: { kind: "dca", maxSo: 3 } } as never;
    expect(applySuggestion(dca, s)).toBe(dca);
  });
});

let fake: FakeShell;
let host: HTMLDivElement;
let root: Root | null = null;
const vault = { credentials: [], keysLoaded: 1, status: { state: "unlocked" } } as unknown as VaultStore;
const member = { view: { authenticated: true, email: "a@b.c", displayName: null, admin: false }, initializing: false, busy: false, error: null } as unknown as MembershipStore;
const settle = settler(25);
const button = (text: string) => [...host.querySelectorAll("button")].find((b) => b.textContent === text) as HTMLButtonElement | undefined;

describe("backtest page", () => {
  let finish: ((v: unknown) => void) | null = null;
  let fail: ((e: unknown) => void) | null = null;
  beforeEach(() => {
    backtestRunStore.reset();
    fake = installFakeShell({
      ...QUIET_DESK,
      strategy_default: () => structuredClone(CONFIG),
      strategy_preview: { referencePrice: 60000, requiredCapital: 500, warnings: [], error: null, grid: { lower: 55000, upper: 65000, levels: [] } },
      backtest_budget_floor: { minBudget: 40, minOrder: 5, orders: 20 },
      exchange_symbols: ["BTCUSDT"],
      backtest_list: [],
      backtest_run: () =>
        new Promise((resolve, reject) => {
          finish = resolve;
          fail = reject;
        }),
      backtest_get: { id: "run1", config: CONFIG, symbol: "BTCUSDT", market: "futures", interval: "1h", startMs: 0, endMs: 10 * DAY, createdAt: 1, data: { costModel: 2, fundingIncluded: true, coveragePct: 99.5 }, result: { budget: 500, equity: [{ ts: 0, equity: 500 }, { ts: DAY, equity: 520 }], cycles: [], totalPnlPct: 4, totalPnlQuote: 20, closedCycles: 3, wins: 3, losses: 0, closedPnlQuote: 20, openAtEnd: false, openAtEndPnlQuote: 0, maxDrawdownPct: -2, maxDrawdownQuote: -10, longestUnderwaterMs: 0, feesQuote: 1, liquidations: 0 }, holdout: null },
    });
    host = document.createElement("div");
    document.body.appendChild(host);
  });
  afterEach(async () => {
    await tearDown(root, host, fake);
    root = null;
  });

  it("a run shows its own progress only, then opens the report of the stored run", async () => {
    routeTo("#/backtest?type=grid");
    root = await renderInDesk(host, <BacktestPage />, vault, member);
    await settle(() => button("Run backtest")?.disabled === false);
    await act(async () => button("Run backtest")!.click());
    await settle(() => !!finish);
    const sent = fake.calls.find((c) => c.name === "backtest_run")!.args as { runToken: string; holdoutPct: number | null; interval: string };
    expect(sent).toMatchObject({ interval: "1h", holdoutPct: 25 });
    await settle(listening(fake, "backtest:progress"));
    await act(async () => fake.emit("backtest:progress", { runToken: "rt-other", done: 1, total: 9 }));
    expect(host.textContent).toContain("Running…");
    await act(async () => fake.emit("backtest:progress", { runToken: sent.runToken, done: 2, total: 5 }));
    await settle(() => !!button("Fetching 2/5"));
    await act(async () => finish!({ id: "run1" }));
    await settle(() => window.location.hash === "#/backtest/run1");
  });

  it("history that is not served yet is a pending state, and the form stays", async () => {
    routeTo("#/backtest");
    root = await renderInDesk(host, <BacktestPage />, vault, member);
    await settle(() => button("Run backtest")?.disabled === false);
    await act(async () => button("Run backtest")!.click());
    await settle(() => !!fail);
    await act(async () => fail!("historyNotAvailable"));
    await settle(() => !!host.textContent?.includes("The vorloweb API does not serve candle history yet. No run was made."));
    expect(button("Run backtest")?.disabled).toBe(false);
  });

  it("signed out, the run is off with its reason", async () => {
    routeTo("#/backtest");
    root = await renderInDesk(host, <BacktestPage />, vault, { ...member, view: { ...member.view, authenticated: false } } as never);
    await settle(() => !!button("Run backtest"));
    expect(button("Run backtest")?.disabled).toBe(true);
    expect(host.textContent).toContain("Historical candles come from the vorloweb API with your session.");
  });

  it("the report's Settings name the run's preset, not its id", async () => {
    fake.answers.backtest_get = { ...(fake.answers.backtest_get as Record<string, unknown>), config: { ...CONFIG, presetId: "dca_long_classic" } };
    const width = window.innerWidth;
    Object.defineProperty(window, "innerWidth", { value: 1618, configurable: true });
    try {
      routeTo("#/backtest/run1");
      root = await renderInDesk(host, <BacktestReportPage runId="run1" />, vault, member);
      await settle(() => !!host.querySelector("svg.oe-equity"));
      const row = [...host.querySelectorAll(".oe-facts__row")].find((r) => r.querySelector("dt")?.textContent === t("backtest.report.preset"))!;
      expect(row.querySelector("dd")?.textContent).toBe("DCA Long Classic");
      expect(host.textContent).not.toContain("dca_long_classic");
    } finally {
      Object.defineProperty(window, "innerWidth", { value: width, configurable: true });
    }
  });

  // A preset of 8 safety orders whose stop leaves 5 on the ladder: the
  // deepest safety order is counted against the 5 the run could fill.
  it("the deepest safety order is out of the safety orders the run's ladder had", async () => {
    const dcaConfig = { ...CONFIG, params: { kind: "dca", maxSo: 8, soStepPct: 2.5, stepScale: 1.3, volumeScale: 1.4, tpPct: 2, baseWeight: 1, safetyWeight: 1, stopMarginPct: 20 } };
    const stored = fake.answers.backtest_get as { result: Record<string, unknown> };
    fake.answers.backtest_get = { ...stored, config: dcaConfig, result: { ...stored.result, deepestSo: 4, cycles: [{ seq: 1, anchorPrice: 60000, soFilled: 4 }] } };
    fake.answers.strategy_preview = { referencePrice: 60000, warnings: [], error: null, stopPlan: { source: "leverage", marginPct: 20, leverage: 1, ordersBefore: 8, ordersAfter: 5 } };
    routeTo("#/backtest/run1");
    root = await renderInDesk(host, <BacktestReportPage runId="run1" />, vault, member);
    await settle(() => !!host.textContent?.includes("of 5"));
    expect(host.textContent).not.toContain("of 8");
    expect(fake.calls.find((c) => c.name === "strategy_preview")?.args).toMatchObject({ lastPrice: 60000 });
  });

  it("the report shows its tiles and the equity chart", async () => {
    routeTo("#/backtest/run1");
    root = await renderInDesk(host, <BacktestReportPage runId="run1" />, vault, member);
    await settle(() => !!host.querySelector("svg.oe-equity"));
    expect(host.textContent).toContain("+4.00%");
    expect(host.textContent).toContain("Cost model of 2026-12-08");
  });

  it("the report's run time and coverage are written in the interface language, not the browser's", async () => {
    await changeLanguage("tr");
    // Wide enough for the summary pane, where the run's facts are.
    const width = window.innerWidth;
    Object.defineProperty(window, "innerWidth", { value: 1618, configurable: true });
    try {
      routeTo("#/backtest/run1");
      root = await renderInDesk(host, <BacktestReportPage runId="run1" />, vault, member);
      await settle(() => !!host.querySelector("svg.oe-equity"));
      const row = [...host.querySelectorAll(".oe-facts__row")].find((r) => r.querySelector("dt")?.textContent === t("backtest.report.runAt"))!;
      expect(row.querySelector("dd")?.textContent).toBe(formatDateTime(1));
      expect(formatDateTime(1)).not.toBe(formatDateTime(1, "en-US"));
      const coverage = [...host.querySelectorAll(".oe-facts__row")].find((r) => r.querySelector("dt")?.textContent === t("backtest.runs.coverage"))!;
      expect(coverage.querySelector("dd")?.textContent).toBe("%99,5");
    } finally {
      Object.defineProperty(window, "innerWidth", { value: width, configurable: true });
      await changeLanguage("en");
    }
  });
});
