// Close all Paper: stop the running signal bots first so nothing new opens,
// then close the paper positions one by one, then the DCA/Grid cycles.
import { BOT_KINDS, type BotDeskStatus, type BotKind, type OpenPositionView } from "../../data/bots/types";
import { acceptsCycles, type StrategyBotView } from "../../data/strategy/types";

export interface CloseAllEnv {
  /** Each returns null or the refusal. */
  stop: (kind: BotKind) => Promise<string | null>;
  close: (signalId: string, kind: BotKind) => Promise<string | null>;
  closeStrategy: () => Promise<{ closed: number; unpriced: number }>;
  refreshStrategy: () => Promise<void>;
}

export interface CloseAllPlan {
  kinds: BotKind[];
  positions: OpenPositionView[];
  cycles: number;
  strategyBots: number;
}

export interface CloseAllResult {
  closed: number;
  failed: number;
  /** The first refusal met, of a stop or a close. */
  error: string | null;
}

export function closeAllPlan(status: BotDeskStatus, bots: readonly StrategyBotView[] | null): CloseAllPlan {
  return {
    kinds: BOT_KINDS.filter((k) => status[`${k}Running`] === true),
    positions: status.openPositions.filter((p) => !p.live),
    cycles: (bots ?? []).filter((b) => b.openCycle !== null).length,
    strategyBots: (bots ?? []).filter(acceptsCycles).length,
  };
}

export const closeAllCount = (plan: CloseAllPlan) => plan.positions.length + plan.cycles;
export const closeAllHasWork = (plan: CloseAllPlan) => plan.positions.length > 0 || plan.kinds.length > 0 || plan.strategyBots > 0;

export async function closeAllPaper(plan: CloseAllPlan, env: CloseAllEnv): Promise<CloseAllResult> {
  const out: CloseAllResult = { closed: 0, failed: 0, error: null };
  const keep = (e: string | null) => {
    if (e && out.error === null) out.error = e;
  };
  for (const kind of plan.kinds) keep(await env.stop(kind));
  for (const p of plan.positions) {
    const e = await env.close(p.signalId, p.botKind);
    if (e) out.failed += 1;
    else out.closed += 1;
    keep(e);
  }
  if (plan.cycles > 0 || plan.strategyBots > 0) {
    const r = await env.closeStrategy();
    out.closed += r.closed;
    out.failed += r.unpriced;
    await env.refreshStrategy();
  }
  return out;
}
