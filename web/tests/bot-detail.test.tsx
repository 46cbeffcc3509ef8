// The bot detail page against a fake shell: which page an id opens, and what
// the page of a retired signal kind lists.
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { BotDetailPage } from "../src/features/botdetail/BotDetailPage";
import { botPageTarget, tabFrom } from "../src/features/botdetail/route";
import { belowMinimum } from "../src/features/botdetail/signal";
import { resetControls } from "../src/features/bots/control";
import type { VaultStore } from "../src/data/vault/store";
import { resetUndoQueue } from "../src/lib/undo";
import { installFakeShell, type FakeShell } from "./fakeShell";
import { inEnglish, QUIET_DESK, renderInDesk, routeTo, settler, tearDown } from "./harness/page";
import { blank } from "./harness/records";

inEnglish();

describe("bot page ids", () => {
  it.each([
    ["sb_abcdefgh2345", { page: "strategy", id: "sb_abcdefgh2345" }],
    ["sb_abcdefgh234", { page: "unknown" }],
    ["sb_abcdefgh23456", { page: "unknown" }],
    ["sb_ABCDEFGH2345", { page: "unknown" }],
    ["sb_abcdefgh2389", { page: "unknown" }],
    ["signal-futures", { page: "signal", kind: "futures" }],
    ["signal-spot", { page: "signal", kind: "spot" }],
    ["signal-pump", { page: "signal", kind: "pump" }],
    ["signal-tradingview", { page: "unknown" }],
    ["toString", { page: "unknown" }],
    ["futures", { page: "unknown" }],
  ])("%s", (id, want) => {
    expect(botPageTarget(id)).toEqual(want);
  });

  it("an unknown tab is the first", () => {
    const tabs = ["overview", "trades"] as const;
    expect(tabFrom("trades", tabs)).toBe("trades");
    expect(tabFrom("bogus", tabs)).toBe("overview");
    expect(tabFrom(null, tabs)).toBe("overview");
  });

  it("below-minimum refusals count every such skip and name the latest", () => {
    expect(belowMinimum([{ atMs: 1, symbol: "X", reason: "maxPositions" }])).toBeNull();
    expect(
      belowMinimum([
        { atMs: 5, symbol: "ETHUSDT", reason: "belowExchangeMinimum", detail: "3.10" },
        { atMs: 9, symbol: "SOLUSDT", reason: "belowExchangeMinimum", detail: "2.40" },
        { atMs: 7, symbol: "BTCUSDT", reason: "maxPositions" },
      ]),
    ).toEqual({ count: 2, order: "2.40", symbol: "SOLUSDT", min: 5 });
  });
});

const NOW = Date.now();

const POSITIONS = [
  { botKind: "futures", signalId: "s1", symbol: "BTCUSDT", direction: "long", entry: 100, sl: 95, tp: 110, capital: 20, notionalUsdt: 100, leverage: 5, qty: 1, openedAt: NOW - 60_000, live: false, manual: false },
  { botKind: "futures", signalId: "s2", symbol: "ETHUSDT", direction: "short", entry: 50, sl: 52, tp: 45, capital: 10, notionalUsdt: 50, leverage: 5, qty: 1, openedAt: NOW - 60_000, live: false, manual: true },
  { botKind: "tradingview", signalId: "t1", symbol: "DOGEUSDT", direction: "long", entry: 1, sl: 0.9, tp: 1.2, capital: 10, notionalUsdt: 10, leverage: 1, qty: 10, openedAt: NOW, live: false, manual: false },
];

const STATUS = {
  liveTradingEnabled: false,
  binanceIsProduction: false,
  futures: { kind: "futures", exchangeId: "binance", capital: 20, maxPositions: 3, leverage: 5, symbols: [] },
  spot: null,
  pump: null,
  futuresRunning: false,
  spotRunning: false,
  pumpRunning: false,
  openPositions: POSITIONS,
  marks: [],
  recentSkips: [
    { atMs: NOW - 5000, symbol: "SOLUSDT", reason: "belowExchangeMinimum", detail: "2.40" },
    { atMs: NOW - 9000, symbol: "ETHUSDT", reason: "belowExchangeMinimum", detail: "3.10" },
  ],
  killSwitchTripped: false,
  btcRegime: "break",
};

const TRADES = [
  { id: 1, closedAt: NOW - 3_600_000, botKind: "futures", symbol: "ADAUSDT", direction: "long", entry: 0.5, exit: 0.55, live: false, manual: true, signalId: "m1", exitReason: "tp", pnlPct: 10, pnlQuote: 2 },
  { id: 2, closedAt: NOW - 1_800_000, botKind: "futures", symbol: "XRPUSDT", direction: "short", entry: 0.6, exit: 0.62, live: true, manual: false, signalId: "x2", exitReason: "trailing", pnlPct: -3.3, pnlQuote: -0.66 },
  { id: 3, closedAt: NOW - 600_000, botKind: "tradingview", symbol: "LTCUSDT", direction: "long", entry: 80, exit: 82, live: false, manual: false, signalId: "t3", exitReason: "tp", pnlPct: 2.5, pnlQuote: 0.5 },
];

let fake: FakeShell;
let root: Root | null = null;
let host: HTMLDivElement;

beforeEach(() => {
  resetControls();
  resetUndoQueue();
  fake = installFakeShell({
    ...QUIET_DESK,
    bot_status: STATUS,
    trades_list: TRADES,
    trades_stats: { totalTrades: 3, wins: 2, losses: 0, netPnlQuote: 1.84, todayPnlQuote: 0 },
    trades_stats_by_bot: [blank("BotStats", { botKind: "futures", stats: { totalTrades: 2, wins: 1, losses: 0, netPnlQuote: 1.34, todayPnlQuote: 0 } })],
    trades_export_csv: "/tmp/trades.csv",
  });
  host = document.createElement("div");
  document.body.appendChild(host);
});

afterEach(async () => {
  await tearDown(root, host, fake);
  root = null;
});

const vault = { credentials: [], keysLoaded: 1, status: { state: "unlocked" } } as unknown as VaultStore;

const settle = settler(20);

async function show(hash: string, until: string) {
  routeTo(hash);
  const botId = hash.replace(/^#\/bots\//, "").split("?")[0];
  root = await renderInDesk(host, <BotDetailPage botId={botId} />, vault);
  await settle(() => !!host.textContent?.includes(until));
}

const tableRows = (label: string) =>
  [...host.querySelectorAll(`table[aria-label="${label}"] tbody tr`)].map((tr) => [...tr.querySelectorAll("td")].map((td) => td.textContent ?? ""));

describe("signal bot page", () => {
  it("an id one character short of a strategy id is looked up as a signal row and not found", async () => {
    await show("#/bots/sb_abcdefgh234", "Bot not found");
    expect(host.textContent).toContain("Bot not found");
    expect(host.textContent).toContain("sb_abcdefgh234");
    expect([...host.querySelectorAll("button")].some((b) => b.textContent === "All bots")).toBe(true);
  });

  it("overview: facts, state, the retired banner, the tiles and the kind's positions only", async () => {
    // Wide enough for the right pane to be open.
    Object.defineProperty(window, "innerWidth", { value: 1400, configurable: true });
    await show("#/bots/signal-futures", "ETHUSDT");
    const text = host.textContent ?? "";
    expect(text).toContain("Signals were retired on 3 Nov 2026.");
    expect(text).toContain("Long holdOn");
    expect(text).toContain("Daily stopOK");
    expect(text).toContain("PairsAll pairs");
    expect(text).toContain("+1.34");
    expect(text).toContain("1 won · 0 lost");
    expect(text).toContain("Win rate 100% · trades 2");
    expect(text).toContain("Stop and close positions (2)");
    expect(text).not.toContain("DOGEUSDT");
  });

  it("trades: the kind's closed trades with the LIVE chip and the manual badge, and the export", async () => {
    await show("#/bots/signal-futures?tab=trades", "XRPUSDT");
    expect(host.textContent).toContain("From the latest 3 desk trades");
    const rows = tableRows("Trades");
    expect(rows.map((r) => r[1])).toEqual(["XRPUSDTLIVE", "ADAUSDTManual"]);
    expect(rows[0]).toContain("-0.66");
    expect(rows[0]).toContain("trailing");
    expect(rows[1]).toContain("Take profit");
    const exportButton = [...host.querySelectorAll("button")].find((b) => b.textContent === "Export CSV")!;
    await act(async () => exportButton.click());
    await settle(() => !!host.textContent?.includes("Exported to"));
    expect(host.textContent).toContain("Exported to /tmp/trades.csv");
  });

  it("orders: a take profit and a stop per open position, closing the right side", async () => {
    await show("#/bots/signal-futures?tab=orders", "ETHUSDT");
    expect(tableRows("Orders")).toEqual([
      ["BTCUSDT", "Take profit", "Sell (close long)", "110.00"],
      ["BTCUSDT", "Stop loss", "Sell (close long)", "95.00"],
      ["ETHUSDTManual", "Take profit", "Buy (close short)", "45.00"],
      ["ETHUSDTManual", "Stop loss", "Buy (close short)", "52.00"],
    ]);
  });

  it("log: the below-minimum warning over the desk's skips", async () => {
    await show("#/bots/signal-futures?tab=log", "SOLUSDT");
    expect(host.textContent).toContain(
      "2 signals refused: the order would be 2.40 USDT on SOLUSDT (latest), under the exchange minimum of 5 USDT.",
    );
    expect(tableRows("Log").map((r) => r[1])).toEqual(["SOLUSDT", "ETHUSDT"]);
  });

  it("a live row shows its saved mode in the Mode panel; a paper row has none", async () => {
    await show("#/bots/signal-futures", "ETHUSDT");
    expect(host.textContent).not.toContain("Live bot, not armed this session");
    await act(async () => root!.unmount());
    fake.answers.bot_status = { ...STATUS, futures: { ...STATUS.futures, mode: "live" } };
    await show("#/bots/signal-futures", "ETHUSDT");
    expect(host.textContent).toContain("Live bot, not armed this session");
    expect(host.textContent).toContain("ModeLIVE · Needs LIVE");
  });

  it("a kind with neither settings nor positions is not found", async () => {
    await show("#/bots/signal-pump", "Bot not found");
    expect(host.textContent).toContain("signal-pump");
  });
});
