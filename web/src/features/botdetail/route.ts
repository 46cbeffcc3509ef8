// Which page a "/bots/:botId" id opens: a strategy bot, a retired signal kind,
// or nothing.
import type { BotKind } from "../../data/bots/types";

const STRATEGY_ID = /^sb_[a-z2-7]{12}$/;

const SIGNAL_IDS: Record<string, BotKind> = {
  "signal-futures": "futures",
  "signal-spot": "spot",
  "signal-pump": "pump",
};

export type BotPageTarget = { page: "strategy"; id: string } | { page: "signal"; kind: BotKind } | { page: "unknown" };

export function botPageTarget(id: string): BotPageTarget {
  if (STRATEGY_ID.test(id)) return { page: "strategy", id };
  const kind = Object.hasOwn(SIGNAL_IDS, id) ? SIGNAL_IDS[id] : undefined;
  return kind ? { page: "signal", kind } : { page: "unknown" };
}

/** A tab from the query: one the page knows, else the first (which is written as no parameter). */
export function tabFrom<V extends string>(raw: string | null, known: readonly V[]): V {
  return raw !== null && (known as readonly string[]).includes(raw) ? (raw as V) : known[0];
}
