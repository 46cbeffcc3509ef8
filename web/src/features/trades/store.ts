import { useCallback, useMemo, useState } from "react";
import { errorText } from "../../bridge/errors";
import { t } from "../../i18n";
import { useAlive, usePoll } from "../../lib/poll";
import * as api from "./api";
import { withRecalc, type BotStats, type PnlStats, type TradeRecord } from "./types";

export const PNL_EVERY_MS = 5000;
export type PnlScope = "simulated" | "real";

export interface PnlStore {
  stats: PnlStats | null;
  byBot: BotStats[] | null;
  split: boolean;
  scope: PnlScope;
  setScope: (s: PnlScope) => void;
  trades: TradeRecord[];
  exportedTo: string | null;
  exportError: string | null;
  exportCsv: () => Promise<void>;
}

export const sortTrades = (list: TradeRecord[]) => list.map(withRecalc).sort((a, b) => b.closedAt - a.closedAt);

/**
 * Rounds of statistics and the trade list. Until the signal-bot status is in,
 * only the list is asked; then the statistics cover one scope when live
 * trading is enabled in this build, all trades otherwise.
 */
export function usePnlStore(statusLoaded: boolean, liveTradingEnabled: boolean): PnlStore {
  const split = statusLoaded && liveTradingEnabled;
  const [scope, setScopeState] = useState<PnlScope>("simulated");
  const [stats, setStats] = useState<PnlStats | null>(null);
  const [byBot, setByBot] = useState<BotStats[] | null>(null);
  const [trades, setTrades] = useState<TradeRecord[]>([]);
  const [exportedTo, setExportedTo] = useState<string | null>(null);
  const [exportError, setExportError] = useState<string | null>(null);
  const alive = useAlive();

  const setScope = useCallback((s: PnlScope) => {
    setScopeState(s);
    setStats(null);
    setByBot(null);
  }, []);

  usePoll(
    async (isAlive) => {
      if (!statusLoaded) {
        const list = await api.tradesList(50);
        if (isAlive()) setTrades(sortTrades(Array.isArray(list) ? list : []));
        return;
      }
      const live = split ? scope === "real" : undefined;
      const [s, b, list] = await Promise.all([
        api.tradesStats(live),
        api.tradesStatsByBot(live),
        api.tradesList(50),
      ]);
      if (!isAlive()) return;
      setStats(s);
      setByBot(Array.isArray(b) ? b : []);
      setTrades(sortTrades(Array.isArray(list) ? list : []));
    },
    PNL_EVERY_MS,
    "after",
    true,
    [statusLoaded, split, scope],
  );

  // A change of split clears what the earlier scope showed.
  const [lastSplit, setLastSplit] = useState(split);
  if (lastSplit !== split) {
    setLastSplit(split);
    setStats(null);
    setByBot(null);
  }

  const exportCsv = useCallback(async () => {
    setExportedTo(null);
    setExportError(null);
    try {
      const path = await api.tradesExportCsv();
      if (!alive()) return;
      setExportedTo(path);
    } catch (err) {
      if (alive()) setExportError(errorText(err, t("pnl.exportFailed")));
    }
  }, [alive]);

  return useMemo(
    () => ({ stats, byBot, split, scope, setScope, trades, exportedTo, exportError, exportCsv }),
    [stats, byBot, split, scope, setScope, trades, exportedTo, exportError, exportCsv],
  );
}
