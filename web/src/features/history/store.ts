// The history page's own trade list: the latest 10,000 trades, read at once
// and 10 s after each attempt; a failed read keeps the list it had.
import { useState } from "react";
import { usePoll } from "../../lib/poll";
import * as api from "../trades/api";
import { sortTrades, type PnlScope } from "../trades/store";
import type { TradeRecord } from "../trades/types";
import { HISTORY_LIMIT } from "./filters";

export const HISTORY_EVERY_MS = 10_000;

/** The trades of the scope when the statistics are split, else all of them. */
export const inScope = (list: readonly TradeRecord[], split: boolean, scope: PnlScope) =>
  split ? list.filter((t) => t.live === (scope === "real")) : [...list];

export function useHistoryTrades(split: boolean, scope: PnlScope): TradeRecord[] | null {
  const [trades, setTrades] = useState<TradeRecord[] | null>(null);
  usePoll(
    async (isAlive) => {
      try {
        const list = await api.tradesList(HISTORY_LIMIT);
        if (isAlive()) setTrades(inScope(sortTrades(Array.isArray(list) ? list : []), split, scope));
      } catch {
        // The last list stays.
      }
    },
    HISTORY_EVERY_MS,
    "after",
    true,
    [split, scope],
  );
  return trades;
}
