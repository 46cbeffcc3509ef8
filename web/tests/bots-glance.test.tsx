import { act } from "react";
import { createRoot } from "react-dom/client";
import { I18nextProvider } from "react-i18next";
import { describe, expect, it } from "vitest";
import { BotsAtAGlance } from "../src/features/bots/Glance";
import { pnlColumns } from "../src/features/bots/pnlColumns";
import type { BotPnl } from "../src/features/bots/rows";
import { DataTable } from "../src/ui/controls/DataTable";
import { i18n } from "../src/i18n";
import { botsAtAGlance } from "../src/features/bots/glance";
import { signalBotRows } from "../src/features/bots/rows";
import { DEFAULT_BOT_STATUS, type BotDeskStatus } from "../src/features/bots/types";
import type { LiveView, StrategyBotView } from "../src/features/strategy/types";
import { inEnglish } from "./harness/page";
import { openPosition } from "./harness/positions";
import { blank, type Some } from "./harness/records";

inEnglish();

const status: BotDeskStatus = blank("BotDeskStatus", {
  futures: { kind: "futures" },
  tradingview: { kind: "tradingview", tv: { name: "TV" } },
  tradingviewRunning: true,
  openPositions: [openPosition({ botKind: "futures", signalId: "f1", symbol: "BTCUSDT", direction: "long", entry: 1, sl: 0, tp: 2, capital: 1, notionalUsdt: 1, leverage: 1, qty: 1, openedAt: 0, live: false, manual: false })],
  marks: [{ botKind: "futures", signalId: "f1", price: 1, pnlUsdt: 2, pnlPct: 0, atMs: 0 }],
});
const rows = signalBotRows(status);
const bot = (id: string, kind: "dca" | "grid", over: Some<StrategyBotView> = {}): StrategyBotView =>
  blank("StrategyBotView", { id, name: id, kind, symbol: "ETHUSDT", createdAt: 0, runState: "stopped", acceptingNewCycles: false, openCycle: null, realizedQuote: 1, ...over });
const bots = [
  bot("sb_a", "dca", { acceptingNewCycles: true, runState: "inCycle", openCycle: blank("OpenCycleView", { avgEntry: 1, notional: 1, unrealizedQuote: -0.5, openedAt: 0 }) }),
  bot("sb_b", "grid"),
];
const views: LiveView[] = [];
const byBot = [
  blank("BotStats", { botKind: "futures", stats: { totalTrades: 1, wins: 1, losses: 0, netPnlQuote: 3, todayPnlQuote: 0 } }),
  blank("BotStats", { botKind: "tradingview", stats: { totalTrades: 1, wins: 0, losses: 1, netPnlQuote: -1, todayPnlQuote: 0 } }),
];

describe("bots at a glance", () => {
  it.each([
    ["all", { running: 2, total: 4, positions: 1, cycles: 1, pnl: { open: 2, openPnl: 1.5, realized: 4 } }],
    ["signal", { running: 0, total: 1, positions: 1, cycles: 0, pnl: { open: 1, openPnl: 2, realized: 3 } }],
    ["dca", { running: 1, total: 1, positions: 0, cycles: 1, pnl: { open: 1, openPnl: -0.5, realized: 1 } }],
    ["grid", { running: 0, total: 1, positions: 0, cycles: 0, pnl: { open: 0, openPnl: 0, realized: 1 } }],
  ] as const)("%s", (scope, want) => {
    expect(botsAtAGlance(scope, true, status, rows, bots, views, byBot)).toEqual({ scope, ...want });
  });

  it("shows nothing before the status is loaded or when the scope has no bot", () => {
    expect(botsAtAGlance("all", false, status, rows, bots, views, byBot)).toBeNull();
    expect(botsAtAGlance("grid", true, status, rows, [], views, byBot)).toBeNull();
    expect(botsAtAGlance("signal", true, DEFAULT_BOT_STATUS, [], bots, views, byBot)).toBeNull();
  });

  it("statistics not loaded leave the realized and total unknown", () => {
    expect(botsAtAGlance("signal", true, status, rows, null, null, null)?.pnl.realized).toBeNull();
  });
});

it("the tiles: running of total, open P&L muted when nothing is open, realized and total signed", async () => {
  const host = document.createElement("div");
  const root = createRoot(host);
  await act(async () => {
    root.render(
      <I18nextProvider i18n={i18n}>
        <BotsAtAGlance scope="grid" loaded status={status} rows={rows} strategyBots={bots} liveViews={views} byBot={byBot} />
      </I18nextProvider>,
    );
  });
  const tiles = [...host.querySelectorAll(".oe-tile")].map((t) => [t.querySelector(".oe-tile__value")?.textContent, t.querySelector(".oe-tile__note")?.textContent]);
  expect(host.querySelector('[role="group"]')?.getAttribute("aria-label")).toBe("Your bots at a glance");
  expect(tiles).toEqual([
    ["0 of 1", undefined],
    ["—", "Open cycles: 0"],
    ["+1.00", "After fees, all time"],
    ["+1.00", "Realized plus open"],
  ]);
  await act(async () => root.unmount());
});

it("the P&L columns: open muted when nothing is open, unknown parts as a dash, totals signed and toned", async () => {
  const host = document.createElement("div");
  const root = createRoot(host);
  type Row = { id: string; pnl: BotPnl | null };
  const data: Row[] = [
    { id: "a", pnl: { open: 2, openPnl: -1.5, realized: 4 } },
    { id: "b", pnl: { open: 0, openPnl: 0, realized: -2 } },
    { id: "c", pnl: { open: 1, openPnl: null, realized: 1 } },
    { id: "d", pnl: null },
  ];
  await act(async () => {
    root.render(
      <I18nextProvider i18n={i18n}>
        <DataTable label="P&L" rows={data} rowKey={(r) => r.id} columns={[{ id: "id", header: "Bot", cell: (r) => r.id }, ...pnlColumns<Row>(i18n.t.bind(i18n), (r) => r.pnl)]} />
      </I18nextProvider>,
    );
  });
  expect([...host.querySelectorAll("thead th[data-col]")].map((th) => th.textContent)).toEqual(["Bot", "Open P&L", "Realized", "Total (closed + open)"]);
  const cells = [...host.querySelectorAll("tbody tr")].map((tr) => [...tr.querySelectorAll("td[data-col]")].slice(1).map((td) => `${td.textContent}/${td.getAttribute("data-tone")}`));
  expect(cells).toEqual([
    ["-1.50/down", "+4.00/up", "+2.50/up"],
    ["—/muted", "-2.00/down", "-2.00/down"],
    ["—/muted", "+1.00/up", "—/muted"],
    ["—/muted", "—/muted", "—/muted"],
  ]);
  await act(async () => root.unmount());
});
