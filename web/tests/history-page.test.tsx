// History & stats in the workspace against a fake shell: the address filters
// every figure, a recalculated trade shows its new result with the first
// booking in its chip, and the exports report where they wrote.
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { DEFAULT_BOT_STATUS } from "../src/data/bots/types";
import { HistoryPage } from "../src/features/history/HistoryPage";
import { changeLanguage } from "../src/i18n";
import type { TradeRecord } from "../src/data/trades/types";
import type { VaultStore } from "../src/data/vault/store";
import { navigate } from "../src/router/router";
import { setMotionPref } from "../src/ui/motion";
import { installFakeShell, type FakeShell } from "./fakeShell";
import { inEnglish, QUIET_DESK, renderInDesk, routeTo, settler, tearDown } from "./harness/page";
import { blank, type Some } from "./harness/records";

inEnglish();
// Figures land at once instead of tweening.
beforeAll(() => setMotionPref("off"));

const now = Date.now();
const trade = (over: Some<TradeRecord>): TradeRecord =>
  blank("TradeRecord", {
    id: 1,
    closedAt: now - 60_000,
    botKind: "tradingview",
    symbol: "BTCUSDT",
    direction: "long",
    live: false,
    manual: false,
    signalId: "s",
    exitReason: "tp",
    pnlPct: 2,
    pnlQuote: 4,
    entry: 100,
    exit: 102,
    leverage: 2,
    ...over,
  });

const TRADES = [
  trade({ id: 1 }),
  trade({ id: 2, symbol: "ETHUSDT", botKind: "pine", direction: "short", exitReason: "sl", pnlPct: -1, pnlQuote: -3, closedAt: now - 3 * 86_400_000, fundingPct: 0.012 }),
  trade({
    id: 3,
    symbol: "SOLUSDT",
    exitReason: "sl",
    pnlPct: -2,
    pnlQuote: -2,
    closedAt: now - 40 * 86_400_000,
    recalc: { exit: 99, exitReason: "breakeven", closedAt: now - 40 * 86_400_000, pnlPct: 0.5, pnlQuote: 1, unleveredNetPct: 0.2 },
  }),
];

let root: Root | null = null;
let host: HTMLElement | null = null;
let fake: FakeShell | null = null;
afterEach(async () => {
  await tearDown(root, host, fake);
  root = host = fake = null;
});
const settle = settler(10, true);

async function mount(hash: string, answers: Record<string, unknown> = {}) {
  // Wide enough for the summary pane to start open.
  Object.defineProperty(window, "innerWidth", { value: 1400, configurable: true });
  fake = installFakeShell({
    ...QUIET_DESK,
    bot_status: { ...DEFAULT_BOT_STATUS },
    trades_stats: { totalTrades: 3, wins: 1, losses: 1, netPnlQuote: 0, todayPnlQuote: 4 },
    trades_stats_by_bot: [],
    trades_list: TRADES,
    ...answers,
  });
  routeTo(hash);
  host = document.createElement("div");
  document.body.append(host);
  root = await renderInDesk(host, <HistoryPage />, { credentials: [] } as unknown as VaultStore);
  await settle(() => rows().length > 0 || document.body.textContent!.includes("No closed trades yet."));
}

const rows = () => [...document.querySelectorAll('table[aria-label="Trades"] tbody tr[data-key]')].map((tr) => tr.getAttribute("data-key"));
const fact = (label: string) => [...document.querySelectorAll(".oe-facts__row")].find((r) => r.querySelector("dt")!.textContent === label)!.querySelector("dd")!.textContent;
const tile = (label: string) => [...document.querySelectorAll(".oe-tile")].find((r) => r.querySelector(".oe-tile__label")!.textContent === label)!.querySelector(".oe-tile__value")!.textContent;
const button = (text: string) => [...document.querySelectorAll("button")].find((b) => b.textContent === text) as HTMLButtonElement;

describe("history page", () => {
  it("reads the whole list and lets the address filter every figure", async () => {
    await mount("#/history");
    expect(fake!.calls.find((c) => c.name === "trades_list" && (c.args as { limit: number }).limit === 10_000)).toBeTruthy();
    expect(rows()).toEqual(["1", "2", "3"]);
    expect(fact("Trades")).toBe("3 of 3");
    expect(fact("Long / short")).toBe("2 / 1");
    expect(fact("Gains / losses")).toBe("2 / 1");

    await act(async () => void navigate("/history?side=short", true));
    expect(rows()).toEqual(["2"]);
    expect(fact("Trades")).toBe("1 of 3");
    await settle(() => tile("Net P&L")!.includes("-3.00 USDT"));
    expect(document.body.textContent).toContain("Showing 1 of 3 trades.");

    await act(async () => void navigate("/history?range=7d", true));
    expect(rows()).toEqual(["1", "2"]);
    await act(async () => button("Clear filters").click());
    expect(window.location.hash).toBe("#/history");
    expect(rows()).toEqual(["1", "2", "3"]);
  });

  // The range chips are words of the language, as the backtest's windows are.
  it.each([
    ["en", ["Today (UTC)", "7d", "30d", "90d"]],
    ["de", ["Heute (UTC)", "7 Tage", "30 Tage", "90 Tage"]],
    ["tr", ["Bugün (UTC)", "7 gün", "30 gün", "90 gün"]],
  ])("in %s the range chips read %j", async (lang, chips) => {
    await mount("#/history");
    try {
      await act(async () => void (await changeLanguage(lang)));
      // The range is the first group, after the symbol's search.
      const group = document.querySelector(".oe-filtergroup");
      expect([...group!.querySelectorAll(".oe-filtergroup__option")].map((b) => b.textContent)).toEqual(chips);
    } finally {
      await act(async () => void (await changeLanguage("en")));
    }
  });

  it("counts a stopped-out loss in the win rate and other exits in neither", async () => {
    // One trade closed by its stop: no win of one counted.
    await mount("#/history", { trades_list: [trade({ id: 7, exitReason: "sl", pnlPct: -1, pnlQuote: -2 })] });
    await settle(() => tile("Win rate") === "0.0% · n=1");
    await tearDown(root, host, fake);
    // A loss closed by hand is neither a win nor a loss: nothing to rate yet.
    await mount("#/history", { trades_list: [trade({ id: 8, exitReason: "manual", pnlPct: -1, pnlQuote: -2 })] });
    await settle(() => rows().length === 1);
    expect(tile("Win rate")).toBe("—");
  });

  it("shows a recalculated trade's new result and a funding effect", async () => {
    await mount("#/history");
    const recalc = document.querySelector('tr[data-key="3"]')!;
    expect(recalc.textContent).toContain("Recalculated");
    expect(recalc.querySelector('[data-col="pct"]')!.textContent).toBe("+0.50%");
    expect(recalc.querySelector('[data-col="exit"]')!.textContent).toBe("Break-even");
    const funded = document.querySelector('tr[data-key="2"] [data-col="funding"]');
    expect(funded?.textContent).toBe("-0.012%");
    expect(funded?.getAttribute("data-tone")).toBe("down");
  });

  it("shows where each export wrote, or why it failed", async () => {
    await mount("#/history", {
      trades_export_csv: "/data/exports/trades.csv",
      skips_export_csv: () => {
        throw "storeReadFailed";
      },
    });
    await act(async () => button("Export CSV").click());
    await settle(() => document.body.textContent!.includes("Exported to /data/exports/trades.csv"));
    await act(async () => button("Export old signal skips (before 0.4.0)").click());
    await settle(() => document.querySelectorAll('[role="alert"]').length > 0);
    expect(document.body.textContent).toContain("Exported to /data/exports/trades.csv");
  });

  it("leaves the cycles out while the strategy bots do not answer", async () => {
    await mount("#/history", {
      strategy_pnl: () => {
        throw "Command strategy_pnl not found";
      },
    });
    expect(document.body.textContent).not.toContain("DCA/Grid cycles");
    expect(document.body.textContent).not.toMatch(/Command .* not found/);
  });
});
