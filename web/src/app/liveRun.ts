// The bots that trade real money, for the header's live chip.
import { BOT_KINDS, type BotDeskStatus, type BotKind } from "../data/bots/types";
import { acceptsCycles, type LiveView, type StrategyBotView } from "../data/strategy/types";

export interface LiveBot {
  key: string;
  /** A catalogue key for signal bots, a plain name for strategy bots. */
  nameKey: string | null;
  name: string | null;
  running: boolean;
  needsArming: boolean;
}

const RUNNING: Record<BotKind, keyof BotDeskStatus> = {
  futures: "futuresRunning",
  spot: "spotRunning",
  pump: "pumpRunning",
  tradingview: "tradingviewRunning",
  pine: "pineRunning",
};

export function liveBots(status: BotDeskStatus, strategy: readonly StrategyBotView[] | null, views: readonly LiveView[] | null): LiveBot[] {
  const out: LiveBot[] = [];
  for (const kind of BOT_KINDS) {
    const c = status[kind] as BotDeskStatus["futures"] | undefined;
    if (!c || !(c.mode === "live" || c.live === true)) continue;
    out.push({ key: kind, nameKey: `bots.kind.${kind}`, name: null, running: status[RUNNING[kind]] === true, needsArming: c.live !== true });
  }
  for (const v of views ?? []) {
    if (!v.enabled) continue;
    const bot = strategy?.find((b) => b.id === v.botId);
    out.push({ key: v.botId, nameKey: null, name: bot?.name || v.botId, running: bot ? acceptsCycles(bot) : false, needsArming: !v.armed });
  }
  // Running first; otherwise the order stays.
  return [...out.filter((b) => b.running), ...out.filter((b) => !b.running)];
}

/** A live signal position is open, or a strategy live view holds real quantity. */
export function realPositionsOpen(status: BotDeskStatus, views: readonly LiveView[] | null): boolean {
  return status.openPositions.some((p) => p.live) || (views ?? []).some((v) => v.realQty !== 0);
}
