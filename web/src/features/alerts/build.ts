// In-app alerts, worked out from the shared live data. At most 20, danger
// before warn before info, newest first.
import { skipReasonText } from "../../bridge/errors";
import type { BotDeskStatus } from "../../data/bots/types";
import type { ForeignFillView } from "../../data/exchange/types";
import type { HealthSnapshot } from "../../data/health/types";
import type { RiskState } from "../../data/risk/types";
import type { RiskViewSnapshot } from "../../data/riskview/types";
import { dayLines, dayTally, type Lookup } from "../../data/strategy/cycles";
import type { LiveView, StrategyBotView, StrategyPnl, StrategyRiskView } from "../../data/strategy/types";
import { utcDayStart } from "../../data/trades/stats";
import type { TradeRecord } from "../../data/trades/types";

export const ALERT_CATEGORIES = [
  "killSwitch",
  "botError",
  "budget",
  "stopLoss",
  "dealClosed",
  "vaultAutoLock",
  "serverDown",
  "regime",
  "portfolioRisk",
] as const;
export type AlertCategory = (typeof ALERT_CATEGORIES)[number];
export type Severity = "danger" | "warn" | "info";

export interface Alert {
  key: string;
  category: AlertCategory;
  severity: Severity;
  title: string;
  detail?: string;
  count?: number;
  countInTitle?: boolean;
  at?: number;
}

export const MAX_ALERTS = 20;

export interface AlertInputs {
  status: BotDeskStatus;
  statusLoaded: boolean;
  risk: RiskState | null;
  foreignFill: ForeignFillView | null;
  strategyRisk: StrategyRiskView | null;
  health: HealthSnapshot | null;
  riskView: RiskViewSnapshot | null;
  trades: readonly TradeRecord[];
  strategyPnl: StrategyPnl | null;
  strategyBots: readonly StrategyBotView[] | null;
  liveViews: readonly LiveView[] | null;
}

const BOT_ERROR_REASONS = new Set([
  "untrackedExchangePosition",
  "liveKeyReplacedFlat",
  "liveKeyReplacedHeld",
  "liveKeyResetUntracked",
  "storeWriteFailed",
  "storeReadFailed",
  "restoreRowUnreadable",
  "storedStateReset",
  "restoreLiveBlocked",
  "restoreConfigInvalid",
]);
const BUDGET_REASONS = new Set(["capitalCap", "maxPositions", "botMaxPositions"]);
const CYCLE_STOP_REASONS = new Set(["sl", "liq", "stop", "ddstop", "portfolioDd", "dailyStop"]);

export function skipCategory(reason: string): "botError" | "budget" | null {
  if (/^live.*(Failed|Unprotected|Unconfirmed|Mismatch|Unavailable)$/.test(reason) || BOT_ERROR_REASONS.has(reason)) return "botError";
  if (BUDGET_REASONS.has(reason)) return "budget";
  return null;
}

const SEVERITY_RANK: Record<Severity, number> = { danger: 0, warn: 1, info: 2 };
const maxOf = (xs: number[]) => (xs.length ? Math.max(...xs) : undefined);

export function buildAlerts(inp: AlertInputs, t: Lookup, autoLockAt: number | null, now: number): Alert[] {
  const out: Alert[] = [];
  const today = utcDayStart(now);
  const { status } = inp;

  if (inp.statusLoaded && status.killSwitchTripped) {
    out.push({
      key: "killSwitch",
      category: "killSwitch",
      severity: "danger",
      title: t("alerts.killSwitch"),
      detail: inp.risk ? t("alerts.killSwitchDetail", { pct: inp.risk.effectiveDailyLossPct }) : undefined,
    });
  }

  const ff = inp.foreignFill;
  if (ff?.liveBuild && ff.alarms.length > 0) {
    out.push({
      key: "foreignTrades",
      category: "killSwitch",
      severity: "danger",
      title: t("alerts.foreignTrades", { count: ff.alarms.length }),
      detail: [...new Set(ff.alarms.map((a) => a.symbol))].join(", "),
      count: ff.alarms.length,
      countInTitle: true,
      at: ff.alarms[ff.alarms.length - 1].detectedMs,
    });
  }

  if (inp.strategyRisk?.tripped) {
    out.push({
      key: "strategyBreaker",
      category: "killSwitch",
      severity: "danger",
      title: t("alerts.strategyBreaker"),
      detail: t("alerts.strategyBreakerDetail", { pct: inp.strategyRisk.portfolioDdPct }),
    });
  }

  if (inp.health?.server.level === "down") {
    out.push({ key: "serverDown", category: "serverDown", severity: "warn", title: t("alerts.serverDown") });
  }

  for (const book of ["real", "paper"] as const) {
    for (const check of inp.riskView?.[book]?.checks ?? []) {
      if (check.level !== "danger") continue;
      out.push({
        key: `portfolioRisk:${book}:${check.key}`,
        category: "portfolioRisk",
        severity: "danger",
        title: t(`alerts.portfolioRisk.${check.key}`, { value: Math.round(check.value ?? 0), threshold: check.threshold }),
        detail: t(`alerts.portfolioRisk.${book}`),
        at: check.sinceMs ?? undefined,
      });
    }
  }

  if (inp.statusLoaded && status.btcRegime === "break") {
    out.push({ key: "btcBreak", category: "regime", severity: "warn", title: t("alerts.btcBreak") });
  }

  const groups = new Map<string, { count: number; latest: BotDeskStatus["recentSkips"][number] }>();
  for (const s of status.recentSkips) {
    const g = groups.get(s.reason);
    if (!g) groups.set(s.reason, { count: 1, latest: s });
    else {
      g.count += 1;
      if (s.atMs > g.latest.atMs) g.latest = s;
    }
  }
  [...groups.entries()]
    .sort((a, b) => b[1].count - a[1].count || b[1].latest.atMs - a[1].latest.atMs)
    .forEach(([reason, g]) => {
      const category = skipCategory(reason);
      if (!category) return;
      out.push({
        key: `skip:${reason}`,
        category,
        severity: category === "botError" ? "danger" : "warn",
        title: skipReasonText(reason, g.latest.detail),
        detail: g.latest.symbol,
        count: g.count,
        at: g.latest.atMs,
      });
    });

  const closedToday = inp.trades.filter((tr) => tr.closedAt >= today);
  const stops = closedToday.filter((tr) => tr.exitReason === "sl");
  if (stops.length > 0) {
    out.push({
      key: "stopLoss",
      category: "stopLoss",
      severity: "warn",
      title: t("alerts.stopLossToday", { count: stops.length }),
      count: stops.length,
      countInTitle: true,
      at: maxOf(stops.map((s) => s.closedAt)),
    });
  }
  if (closedToday.length > 0) {
    out.push({
      key: "dealClosed",
      category: "dealClosed",
      severity: "info",
      title: t("alerts.closedToday", { count: closedToday.length }),
      count: closedToday.length,
      countInTitle: true,
      at: maxOf(closedToday.map((s) => s.closedAt)),
    });
  }

  const recent = inp.strategyPnl?.recent ?? [];
  const recentToday = recent.filter((r) => r.closedAt >= today);
  const cycleStops = recentToday.filter((r) => r.exitReason !== null && CYCLE_STOP_REASONS.has(r.exitReason));
  if (cycleStops.length > 0) {
    out.push({
      key: "cycleStop",
      category: "stopLoss",
      severity: cycleStops.some((r) => r.exitReason === "liq") ? "danger" : "warn",
      title: t("alerts.cycleStopsToday", { count: cycleStops.length }),
      count: cycleStops.length,
      countInTitle: true,
      at: maxOf(cycleStops.map((r) => r.closedAt)),
    });
  }

  const views = inp.liveViews ?? [];
  const liveIds = new Set(views.filter((v) => v.enabled || v.realQty !== 0).map((v) => v.botId));
  const tally = dayTally(recent, views, (id) => liveIds.has(id), now);
  const totals = inp.strategyPnl?.totals;
  const paperCount = totals ? totals.todayCycles : tally.paperCount;
  const paperNet = totals ? totals.todayQuote : tally.paperNet;
  const cycles = paperCount + tally.liveCount + tally.pendingCount;
  if (cycles > 0) {
    out.push({
      key: "cycleClosed",
      category: "dealClosed",
      severity: "info",
      title: t("alerts.cyclesClosedToday", { count: cycles }),
      detail: dayLines(t, { ...tally, paperCount, paperNet }).join(" · "),
      count: cycles,
      countInTitle: true,
      at: tally.latest?.facts.closedAt ?? maxOf(recentToday.map((r) => r.closedAt)),
    });
  }

  for (const bot of inp.strategyBots ?? []) {
    if (bot.runState !== "dead") continue;
    out.push({
      key: `strategyDead:${bot.id}`,
      category: "botError",
      severity: "danger",
      title: t("alerts.strategyDead", { name: bot.name }),
      detail: bot.deadReason ? t(`strategy.exit.${bot.deadReason}`, { defaultValue: bot.deadReason }) : undefined,
    });
  }

  if (autoLockAt !== null) {
    out.push({ key: "vaultAutoLock", category: "vaultAutoLock", severity: "info", title: t("alerts.vaultAutoLocked"), at: autoLockAt });
  }

  return out
    .map((a, i) => ({ a, i }))
    .sort((x, y) => SEVERITY_RANK[x.a.severity] - SEVERITY_RANK[y.a.severity] || (y.a.at ?? now) - (x.a.at ?? now) || x.i - y.i)
    .slice(0, MAX_ALERTS)
    .map(({ a }) => a);
}

/** Where an alert leads, with the label of the link. */
export function alertTarget(a: Pick<Alert, "key" | "category">): { to: string; labelKey: string } | null {
  if (a.key.startsWith("strategyDead:")) return { to: "/bots", labelKey: "nav.allBots" };
  switch (a.category) {
    case "killSwitch":
    case "portfolioRisk":
      return { to: "/risk", labelKey: "nav.risk" };
    case "stopLoss":
    case "dealClosed":
      return { to: "/history", labelKey: "nav.history" };
    case "budget":
    case "botError":
      return { to: "/bots", labelKey: "nav.allBots" };
    case "regime":
      return { to: "/before-you-trade", labelKey: "nav.beforeYouTrade" };
    default:
      return null;
  }
}

/** Signature for the unread rule: a count that grows makes the alert unread again. */
export const alertSignature = (a: Pick<Alert, "key" | "count">) => `${a.key}:${a.count ?? 1}`;
