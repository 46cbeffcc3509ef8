// The rows every bot list, bar and page works on: signal-bot rows built from
// the status, the list-state vocabulary shared with strategy bots, their
// pills, what blocks a start or a delete, and the P&L sums of the lists.
import { splitCode } from "../../bridge/errors";
import type { StatusName } from "../../lib/status";
import type { LiveView, StrategyBotView } from "../strategy/types";
import type { BotStats } from "../trades/types";
import type { BotConfig, BotDeskStatus, BotKind, PositionMark } from "./types";

export type SignalRowId = "tradingview" | "pine" | "signal-futures" | "signal-spot" | "signal-pump";

export interface SignalBotRow {
  id: SignalRowId;
  kind: BotKind;
  type: "tradingview" | "pine" | "signal";
  market: "spot" | "futures";
  name: string | null;
  config: BotConfig | null;
  running: boolean;
  state: "running" | "stoppedByKillSwitch" | "stopped" | "notConfigured";
  live: boolean;
  armed: boolean;
  exchangeId: string | null;
  symbols: string[];
  maxPositions: number | null;
  openPositions: number;
  capital: number | null;
  maxSizeUsdt: number | null;
  retired: boolean;
  capitalAboveCap: boolean;
  startBlockKey: string | null;
  deleteBlockKey: string | null;
}

const RETIRED: readonly BotKind[] = ["futures", "spot", "pump"];

const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

function runningFlag(s: BotDeskStatus, kind: BotKind): boolean {
  switch (kind) {
    case "futures":
      return !!s.futuresRunning;
    case "spot":
      return !!s.spotRunning;
    case "pump":
      return !!s.pumpRunning;
    case "tradingview":
      return s.tradingviewRunning === true;
    case "pine":
      return s.pineRunning === true;
  }
}

function configOf(s: BotDeskStatus, kind: BotKind): BotConfig | null {
  const c = s[kind];
  return c && typeof c === "object" ? (c as BotConfig) : null;
}

function section(c: BotConfig | null, kind: BotKind): { name: string; budgetUsdt: number; maxSizeUsdt: number } | null {
  if (!c) return null;
  return (kind === "tradingview" ? c.tv : kind === "pine" ? c.pine : null) ?? null;
}

export const isLiveConfig = (c: BotConfig | null): boolean => !!c && (c.mode === "live" || c.live === true);

function buildRow(s: BotDeskStatus, kind: BotKind, maxCapitalQuote: number | null | undefined): SignalBotRow {
  const config = configOf(s, kind);
  const part = section(config, kind);
  const retired = RETIRED.includes(kind);
  const running = runningFlag(s, kind);
  const rawName = typeof part?.name === "string" ? part.name.trim() : "";
  const capital = part ? num(part.budgetUsdt) : num(config?.capital);
  const cap = num(maxCapitalQuote);
  const live = isLiveConfig(config);
  const armed = config?.live === true;
  const capitalAboveCap = !!config && cap !== null && cap > 0 && capital !== null && capital > cap;
  const openPositions = (s.openPositions ?? []).filter((p) => p.botKind === kind).length;
  const state = running ? "running" : config && s.killSwitchTripped ? "stoppedByKillSwitch" : config ? "stopped" : "notConfigured";
  const startBlockKey = retired
    ? "signalsRetired.short"
    : s.killSwitchTripped
      ? "botsList.blocked.killSwitch"
      : !config
        ? "botsList.blocked.notConfigured"
        : s.tradingBlocked
          ? "botsList.blocked.tradingBlocked"
          : live && !armed
            ? "botsList.blocked.liveArm"
            : capitalAboveCap
              ? "botsList.blocked.capitalAboveCap"
              : null;
  const deleteBlockKey = !config
    ? "botsList.delete.blockedNotConfigured"
    : running
      ? "botsList.delete.blockedRunning"
      : openPositions > 0
        ? "botsList.delete.blockedPositions"
        : null;
  const symbols = Array.isArray(config?.symbols) ? (config.symbols as unknown[]).filter((x): x is string => typeof x === "string") : [];
  return {
    id: retired ? (`signal-${kind}` as SignalRowId) : (kind as SignalRowId),
    kind,
    type: kind === "tradingview" ? "tradingview" : kind === "pine" ? "pine" : "signal",
    market: kind === "spot" ? "spot" : "futures",
    name: rawName || null,
    config,
    running,
    state,
    live,
    armed,
    exchangeId: typeof config?.exchangeId === "string" ? config.exchangeId : null,
    symbols,
    maxPositions: num(config?.maxPositions),
    openPositions,
    capital,
    maxSizeUsdt: part ? num(part.maxSizeUsdt) : null,
    retired,
    capitalAboveCap,
    startBlockKey,
    deleteBlockKey,
  };
}

/** The row of one kind even when it is not configured yet (a bot page shows its bar before the first save). */
export const signalBotRowOf = (s: BotDeskStatus, kind: BotKind, maxCapitalQuote?: number | null): SignalBotRow => buildRow(s, kind, maxCapitalQuote);

/** The rows that exist: the retired kinds when configured or holding positions, then TradingView and Pine when configured. */
export function signalBotRows(s: BotDeskStatus, maxCapitalQuote?: number | null): SignalBotRow[] {
  const rows: SignalBotRow[] = [];
  for (const kind of RETIRED) {
    const r = buildRow(s, kind, maxCapitalQuote);
    if (r.config || r.openPositions > 0) rows.push(r);
  }
  for (const kind of ["tradingview", "pine"] as const) {
    if (configOf(s, kind)) rows.push(buildRow(s, kind, maxCapitalQuote));
  }
  return rows;
}

/** The key of a bot's messages and busy mark, and of its page under "/bots/". */
export const signalBotKey = (row: Pick<SignalBotRow, "id">): string => row.id;
export const botPath = (key: string): string => `/bots/${key}`;

/** The name shown for a row: its saved name, else the kind's. */
export const displayNameKey = (row: Pick<SignalBotRow, "kind">): string => `bots.kind.${row.kind}`;

export const LIST_STATES = [
  "running",
  "pausedOpen",
  "pausedAfterStop",
  "stopped",
  "stoppedByKillSwitch",
  "needsArm",
  "paused",
  "halted",
  "ended",
  "notConfigured",
  "retired",
] as const;
export type ListState = (typeof LIST_STATES)[number];

export const LIST_STATE_KEYS: Record<ListState, string> = {
  running: "botControl.state.running",
  pausedOpen: "botControl.state.pausedOpen",
  pausedAfterStop: "strategy.state.stoppedAfterStop",
  stopped: "botControl.state.stopped",
  stoppedByKillSwitch: "botState.stoppedByKillSwitch",
  needsArm: "botControl.state.needsArm",
  paused: "strategy.state.paused",
  halted: "botControl.state.halted",
  ended: "strategy.state.dead",
  notConfigured: "botState.notConfigured",
  retired: "botState.retired",
};

export function signalListState(row: SignalBotRow): ListState {
  if (row.running) return "running";
  if (row.retired) return "retired";
  if (row.state === "stoppedByKillSwitch") return "stoppedByKillSwitch";
  if (row.config) {
    if (row.live && !row.armed) return "needsArm";
    return row.openPositions > 0 ? "pausedOpen" : "stopped";
  }
  return "notConfigured";
}

type StrategyRow = Pick<StrategyBotView, "runState" | "acceptingNewCycles" | "openCycle"> & { stopPause?: unknown };
type LiveRow = Pick<LiveView, "enabled" | "armed" | "halted">;

export function strategyListState(bot: StrategyRow, live?: LiveRow | null): ListState {
  if (bot.runState === "dead") return "ended";
  if (live?.halted) return "halted";
  if (bot.runState === "paused") return "paused";
  if (bot.acceptingNewCycles) return "running";
  if (bot.runState === "stopped" && bot.stopPause && !bot.openCycle) return "pausedAfterStop";
  if (live?.enabled && !live.armed) return "needsArm";
  if (bot.openCycle) return "pausedOpen";
  return "stopped";
}

export interface Pill {
  status: StatusName;
  labelKey: string;
  tipKey?: string;
}

/** The state pill of a signal row; in lists a retired or daily-stopped row explains itself in a tooltip. */
export function signalPill(row: SignalBotRow): Pill {
  switch (signalListState(row)) {
    case "running":
      return { status: "running", labelKey: LIST_STATE_KEYS.running };
    case "retired":
      return { status: "stopped", labelKey: LIST_STATE_KEYS.retired, tipKey: "signalsRetired.short" };
    case "stoppedByKillSwitch":
      return { status: "killSwitch", labelKey: LIST_STATE_KEYS.stoppedByKillSwitch, tipKey: "botsList.blocked.killSwitch" };
    case "notConfigured":
      return { status: "notConfigured", labelKey: LIST_STATE_KEYS.notConfigured };
    case "needsArm":
      return { status: "needsSetup", labelKey: LIST_STATE_KEYS.needsArm };
    case "pausedOpen":
      return { status: "closingOnly", labelKey: LIST_STATE_KEYS.pausedOpen };
    default:
      return { status: "stopped", labelKey: LIST_STATE_KEYS.stopped };
  }
}

// P&L of a bot or a list: what is open, what it would book now, what was booked.
export interface BotPnl {
  open: number;
  openPnl: number | null;
  realized: number | null;
}

/** A signal kind: its open positions, the marks' P&L when every one has a mark, its booked net. */
export function signalKindPnl(s: BotDeskStatus, kind: BotKind, byBot: readonly BotStats[] | null): BotPnl {
  const open = (s.openPositions ?? []).filter((p) => p.botKind === kind);
  const marks = new Map<string, PositionMark>();
  for (const m of s.marks ?? []) if (m.botKind === kind) marks.set(m.signalId, m);
  let openPnl: number | null = 0;
  for (const p of open) {
    const m = marks.get(p.signalId);
    const v = m ? num(m.pnlUsdt) : null;
    if (v === null) {
      openPnl = null;
      break;
    }
    openPnl += v;
  }
  const realized = byBot === null ? null : (byBot.find((b) => b.botKind === kind)?.stats.netPnlQuote ?? 0);
  return { open: open.length, openPnl, realized };
}

type StrategyPnlInput = Pick<StrategyBotView, "openCycle"> & { realizedQuote?: unknown };
type LivePnlInput = Pick<LiveView, "enabled" | "realQty"> & {
  unrealizedUsdt?: unknown;
  realizedGrossUsdt?: unknown;
  feesEstUsdt?: unknown;
};

/** A strategy bot: from its live view while that is active, else from its own cycle. */
export function strategyBotPnl(bot: StrategyPnlInput, live?: LivePnlInput | null): BotPnl {
  const realQty = num(live?.realQty) ?? 0;
  if (live && (live.enabled || realQty !== 0)) {
    const gross = num(live.realizedGrossUsdt);
    const fees = num(live.feesEstUsdt) ?? 0;
    return {
      open: bot.openCycle || realQty !== 0 ? 1 : 0,
      openPnl: realQty !== 0 ? num(live.unrealizedUsdt) : 0,
      realized: gross === null ? null : gross - fees,
    };
  }
  return {
    open: bot.openCycle ? 1 : 0,
    openPnl: bot.openCycle ? (num(bot.openCycle.unrealizedQuote) ?? 0) : 0,
    realized: num(bot.realizedQuote),
  };
}

/** Realized plus open: unknown when either part that counts is unknown. */
export function pnlTotal(p: BotPnl): number | null {
  if (p.realized === null) return null;
  if (p.open > 0) return p.openPnl === null ? null : p.realized + p.openPnl;
  return p.realized;
}

export function sumPnl(list: readonly BotPnl[]): BotPnl {
  let open = 0;
  let openPnl: number | null = 0;
  let realized: number | null = 0;
  for (const p of list) {
    open += p.open;
    if (p.open > 0) openPnl = openPnl === null || p.openPnl === null ? null : openPnl + p.openPnl;
    realized = realized === null || p.realized === null ? null : realized + p.realized;
  }
  return { open, openPnl, realized };
}

/** The fix a refusal code links to; "bot" is the bot's own page, "botSettings" its settings. */
export type FixTarget = { to: string; labelKey: string } | { to: "bot" | "botSettings"; labelKey: string };

const FIXES: [readonly string[], FixTarget][] = [
  [["liveVaultLocked", "liveNeedsTradeKey", "liveNeedsVerifiedKey"], { to: "/settings?tab=keys", labelKey: "botControl.fix.keys" }],
  [["liveVenueNotDryRun"], { to: "/risk?s=preflight", labelKey: "botControl.fix.preflight" }],
  [
    ["liveHaltedStart", "liveCloseFirst", "liveSymbolBusy", "liveKeyReplacedHeld", "deleteOpenPositions", "deleteExchangeOrders"],
    { to: "/positions?tab=exchange", labelKey: "botControl.fix.exchange" },
  ],
  [["portfolioDdTripped", "botDailyLossTripped", "budgetCapReached", "riskConfigUnreadable"], { to: "/risk", labelKey: "botControl.fix.risk" }],
  [["symbolBusy"], { to: "/bots", labelKey: "botControl.fix.bots" }],
  [["liveArmRequired"], { to: "bot", labelKey: "botControl.fix.arm" }],
  [
    ["paperOrderBelowSymbolMin", "liveOrderBelowMinNotional", "botCapitalAboveCap", "botNotConfigured", "budgetBelowMinNotional"],
    { to: "botSettings", labelKey: "botControl.fix.settings" },
  ],
];

/** The code of a refusal string: the text before the first "|", trimmed. */
export const refusalCode = (raw: string): string => splitCode(raw).code;

/** The link of a refusal's fix, resolved against the bot's page (none when the page is unknown and the fix needs it). */
export function fixLink(code: string, botPage: string | null): { to: string; labelKey: string } | null {
  const hit = FIXES.find(([codes]) => codes.includes(code));
  if (!hit) return null;
  const fix = hit[1];
  if (fix.to === "bot") return botPage ? { to: botPage, labelKey: fix.labelKey } : null;
  if (fix.to === "botSettings") {
    if (!botPage) return null;
    return { to: botPage.startsWith("/bots/sb_") ? `${botPage}?tab=settings` : botPage, labelKey: fix.labelKey };
  }
  return { to: fix.to, labelKey: fix.labelKey };
}
