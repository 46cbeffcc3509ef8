// Building the alert list, its order and limit, destinations, preferences and
// the unread rule.
import { beforeEach, describe, expect, it } from "vitest";
import { alertTarget, buildAlerts, skipCategory, type Alert, type AlertInputs } from "../src/features/alerts/build";
import { readNotifyPrefs, resetNotifyPrefs, setNotifyPref } from "../src/features/alerts/prefs";
import { openDrawer, unreadAlerts } from "../src/features/alerts/unread";
import { DEFAULT_BOT_STATUS, type BotDeskStatus } from "../src/features/bots/types";
import type { TradeRecord } from "../src/features/trades/types";
import { i18n } from "../src/i18n";
import { inEnglish } from "./harness/page";
import { blank, type Some } from "./harness/records";

const t = (k: string, v?: Record<string, unknown>) => String(i18n.t(k, v as never));
inEnglish();

const NOW = Date.UTC(2026, 11, 31, 12);
const base = (over: Partial<AlertInputs> = {}): AlertInputs => ({
  status: DEFAULT_BOT_STATUS,
  statusLoaded: true,
  risk: null,
  foreignFill: null,
  strategyRisk: null,
  health: null,
  riskView: null,
  trades: [],
  strategyPnl: null,
  strategyBots: null,
  liveViews: null,
  ...over,
});
const status = (over: Some<BotDeskStatus>): BotDeskStatus => blank("BotDeskStatus", { ...over });
const tr = (closedAt: number, exitReason: string): TradeRecord =>
  blank("TradeRecord", { id: closedAt, closedAt, exitReason, pnlQuote: 1, pnlPct: 1, botKind: "tradingview", symbol: "BTCUSDT" });

describe("alert list", () => {
  it("nothing loaded gives no alerts", () => {
    expect(buildAlerts(base({ statusLoaded: false, status: status({ killSwitchTripped: true }) }), t, null, NOW)).toEqual([]);
  });

  it("the daily stop, with the limit once the risk state is in", () => {
    const [a] = buildAlerts(base({ status: status({ killSwitchTripped: true }), risk: { effectiveDailyLossPct: 3 } as never }), t, null, NOW);
    expect(a).toMatchObject({ key: "killSwitch", severity: "danger", title: "Daily stop tripped: TradingView and Pine bots stopped", detail: "Daily loss limit 3% reached." });
  });

  it.each<[string, "botError" | "budget" | null]>([
    ["liveOrderFailed", "botError"],
    ["liveStopUnprotected", "botError"],
    ["storeWriteFailed", "botError"],
    ["capitalCap", "budget"],
    ["botMaxPositions", "budget"],
    ["belowConfidence", null],
    ["orderFailed", null],
  ])("skip reason %s → %s", (reason, cat) => {
    expect(skipCategory(reason)).toBe(cat);
  });

  it("skips are grouped by reason with the latest skip's symbol and time", () => {
    const skips = [
      { atMs: NOW - 50, symbol: "ETHUSDT", reason: "capitalCap" },
      { atMs: NOW - 10, symbol: "SOLUSDT", reason: "capitalCap" },
      { atMs: NOW - 5, symbol: "BTCUSDT", reason: "liveOrderFailed" },
      { atMs: NOW - 1, symbol: "XRPUSDT", reason: "belowConfidence" },
    ];
    const alerts = buildAlerts(base({ status: status({ recentSkips: skips }) }), t, null, NOW);
    expect(alerts.map((a) => [a.key, a.severity, a.count, a.detail])).toEqual([
      ["skip:liveOrderFailed", "danger", 1, "BTCUSDT"],
      ["skip:capitalCap", "warn", 2, "SOLUSDT"],
    ]);
  });

  it("today's trades, stop-loss hits and a liquidated cycle", () => {
    const yesterday = NOW - 13 * 3_600_000;
    const alerts = buildAlerts(
      base({
        trades: [tr(NOW - 100, "sl"), tr(NOW - 50, "tp"), tr(yesterday, "sl")],
        strategyPnl: blank("StrategyPnl", {
          totals: { cycles: 2, netQuote: -2, todayCycles: 2, todayQuote: -2 },
          recent: [
            blank("ClosedCycleRow", { botId: "sb_a", seq: 1, exitReason: "liq", closedAt: NOW - 20, pnlQuote: -3, pnlPctBudget: -30 }),
            blank("ClosedCycleRow", { botId: "sb_a", seq: 2, exitReason: "tp", closedAt: NOW - 10, pnlQuote: 1, pnlPctBudget: 10 }),
          ],
        }),
      }),
      t,
      null,
      NOW,
    );
    const byKey = Object.fromEntries(alerts.map((a) => [a.key, a]));
    expect(byKey.stopLoss).toMatchObject({ title: "Stop-loss hits today: 1", at: NOW - 100, severity: "warn" });
    expect(byKey.dealClosed).toMatchObject({ title: "Trades closed today: 2", at: NOW - 50, severity: "info" });
    expect(byKey.cycleStop).toMatchObject({ severity: "danger", title: "DCA/Grid cycles closed by a stop today: 1" });
    expect(byKey.cycleClosed).toMatchObject({ title: "DCA/Grid cycles closed today: 2", detail: "Paper cycles: 2, -2.00 USDT" });
  });

  it("a failed strategy bot, a server that is down, a long hold and the auto-lock", () => {
    const alerts = buildAlerts(
      base({
        status: status({ btcRegime: "break" }),
        health: { server: { level: "down", latencyMs: null } } as never,
        strategyBots: [{ id: "sb_d", name: "Grid one", runState: "dead", deadReason: "noSuchReason" }] as never,
      }),
      t,
      NOW - 5,
      NOW,
    );
    expect(alerts.map((a) => a.key)).toEqual(["strategyDead:sb_d", "serverDown", "btcBreak", "vaultAutoLock"]);
    expect(alerts[0]).toMatchObject({ title: "Grid one ended", detail: "noSuchReason" });
    expect(alertTarget(alerts[0])).toEqual({ to: "/bots", labelKey: "nav.allBots" });
    expect(alertTarget(alerts[2])).toEqual({ to: "/before-you-trade", labelKey: "nav.beforeYouTrade" });
    expect(alertTarget(alerts[3])).toBeNull();
  });

  it("thirty alerts give the twenty most severe, newest first within a severity", () => {
    // Ten distinct bot errors and one budget hold grouped from twenty skips.
    const list = Array.from({ length: 30 }, (_, i) => ({ atMs: NOW - i * 1000, symbol: `S${i}`, reason: i % 3 === 0 ? `live${i}Failed` : "capitalCap" }));
    const many = buildAlerts(base({ status: status({ recentSkips: list }) }), t, null, NOW);
    expect(many.length).toBe(11);
    const portfolio = Array.from({ length: 25 }, (_, i) => ({ key: `k${i}`, level: "danger", value: 50.4, threshold: 40, sinceMs: NOW - i }));
    const capped = buildAlerts(
      base({ status: status({ recentSkips: list }), riskView: { real: { checks: portfolio }, paper: { checks: [] } } as never }),
      t,
      null,
      NOW,
    );
    expect(capped).toHaveLength(20);
    expect(capped.every((a) => a.severity === "danger")).toBe(true);
    const times = capped.map((a) => a.at ?? NOW);
    expect([...times].sort((a, b) => b - a)).toEqual(times);
  });
});

describe("preferences and unread", () => {
  beforeEach(() => {
    window.localStorage.clear();
    resetNotifyPrefs();
  });

  it("every category is on by default; stored values lay over; unreadable storage reports it", () => {
    expect(Object.values(readNotifyPrefs().prefs).every(Boolean)).toBe(true);
    window.localStorage.setItem("ovald-fenu-notify", JSON.stringify({ stopLoss: false }));
    expect(readNotifyPrefs()).toMatchObject({ prefs: { stopLoss: false, dealClosed: true }, blocked: false });
    window.localStorage.setItem("ovald-fenu-notify", "{oops");
    expect(readNotifyPrefs()).toMatchObject({ prefs: { stopLoss: true }, blocked: true });
    setNotifyPref("regime", false);
    expect(JSON.parse(window.localStorage.getItem("ovald-fenu-notify")!)).toMatchObject({ regime: false });
  });

  it("a count that grows makes an alert unread again", () => {
    const a = (count: number): Alert => ({ key: "stopLoss", category: "stopLoss", severity: "warn", title: "x", count, countInTitle: true });
    const other: Alert = { key: "btcBreak", category: "regime", severity: "warn", title: "y" };
    let seen = new Set<string>();
    expect(unreadAlerts([a(2), other], seen)).toHaveLength(2);
    const opened = openDrawer([a(2), other], seen);
    expect([...opened.fresh]).toEqual(["stopLoss", "btcBreak"]);
    seen = opened.seen;
    expect(unreadAlerts([a(2), other], seen)).toEqual([]);
    expect(unreadAlerts([a(3), other], seen).map((x) => x.key)).toEqual(["stopLoss"]);
  });
});
