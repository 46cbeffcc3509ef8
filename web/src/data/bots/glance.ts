// "Your bots at a glance": how many run, and the P&L of the bots in scope.
import type { LiveView, StrategyBotView } from "../strategy/types";
import type { BotStats } from "../trades/types";
import { signalKindPnl, signalListState, strategyBotPnl, strategyListState, sumPnl, type BotPnl, type SignalBotRow } from "./rows";
import type { BotDeskStatus } from "./types";

export type GlanceScope = "all" | "signal" | "dca" | "grid";

export interface Glance {
  scope: GlanceScope;
  running: number;
  total: number;
  pnl: BotPnl;
  /** Open signal positions and open strategy cycles, for the tiles' notes. */
  positions: number;
  cycles: number;
}

/** Null until the status is loaded, and when the scope has no bot. */
export function botsAtAGlance(
  scope: GlanceScope,
  loaded: boolean,
  status: BotDeskStatus,
  rows: readonly SignalBotRow[],
  strategyBots: readonly StrategyBotView[] | null,
  liveViews: readonly LiveView[] | null,
  byBot: readonly BotStats[] | null,
): Glance | null {
  if (!loaded) return null;
  const signal = rows.filter((r) => r.config && (scope === "all" || (scope === "signal" && r.retired)));
  const strategy = scope === "signal" ? [] : (strategyBots ?? []).filter((b) => scope === "all" || b.kind === scope);
  const total = signal.length + strategy.length;
  if (total === 0) return null;
  const live = new Map((liveViews ?? []).map((v) => [v.botId, v]));
  const running =
    signal.filter((r) => signalListState(r) === "running").length + strategy.filter((b) => strategyListState(b, live.get(b.id)) === "running").length;
  const signalPnl = signal.map((r) => signalKindPnl(status, r.kind, byBot));
  const strategyPnl = strategy.map((b) => strategyBotPnl(b, live.get(b.id)));
  return {
    scope,
    running,
    total,
    pnl: sumPnl([...signalPnl, ...strategyPnl]),
    positions: signalPnl.reduce((n, p) => n + p.open, 0),
    cycles: strategyPnl.reduce((n, p) => n + p.open, 0),
  };
}
