import { useCallback, useMemo, useState } from "react";
import { errorText, rawErrorText, translateErrorCode } from "../../bridge/errors";
import { useAlive, usePoll } from "../../lib/poll";
import * as api from "./api";
import type { LiveView, StrategyBotView, StrategyNote, StrategyPnl, StrategyRiskView } from "./types";

export const STRATEGY_EVERY_MS = 4000;
export const LIVE_VIEWS_EVERY_MS = 5000;

export type StrategyAction = "start" | "stop" | "close" | "archive";

export interface StrategyStore {
  bots: StrategyBotView[] | null;
  risk: StrategyRiskView | null;
  notes: StrategyNote[];
  pnl: StrategyPnl | null;
  loadError: string | null;
  busyId: string | null;
  refresh: () => Promise<void>;
  act: (id: string, action: StrategyAction) => Promise<string | null>;
  rearmBreaker: () => Promise<string | null>;
}

export function useStrategyStore(): StrategyStore {
  const [bots, setBots] = useState<StrategyBotView[] | null>(null);
  const [risk, setRisk] = useState<StrategyRiskView | null>(null);
  const [notes, setNotes] = useState<StrategyNote[]>([]);
  const [pnl, setPnl] = useState<StrategyPnl | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [busyId, setBusyId] = useState<string | null>(null);
  const alive = useAlive();

  const round = useCallback(
    async (isAlive: () => boolean = alive) => {
      try {
        const [list, r, n, p] = await Promise.all([
          api.strategyList(),
          api.strategyRiskGet(),
          api.strategyNotes(),
          api.strategyPnl(200),
        ]);
        if (!isAlive()) return;
        setBots([...(Array.isArray(list) ? list : [])].sort((a, b) => b.createdAt - a.createdAt));
        setRisk(r);
        setNotes(Array.isArray(n) ? n : []);
        setPnl(p);
        setLoadError(null);
      } catch (err) {
        if (isAlive()) setLoadError(errorText(err, translateErrorCode("storeReadFailed")));
      }
    },
    [alive],
  );

  usePoll((isAlive) => round(isAlive), STRATEGY_EVERY_MS, "fixed");

  const act = useCallback(
    async (id: string, action: StrategyAction) => {
      setBusyId(id);
      try {
        if (action === "start") await api.strategyStart(id);
        else if (action === "stop") await api.strategyStop(id);
        else if (action === "close") await api.strategyClose(id);
        else await api.strategyArchive(id);
        await round();
        return null;
      } catch (err) {
        await round();
        return rawErrorText(err, "botUnknown");
      } finally {
        if (alive()) setBusyId(null);
      }
    },
    [alive, round],
  );

  const rearmBreaker = useCallback(async () => {
    try {
      const r = await api.strategyRiskSet(null, null, true);
      if (alive()) setRisk(r);
      return null;
    } catch (err) {
      return errorText(err, translateErrorCode("portfolioDdTripped"));
    }
  }, [alive]);

  const refresh = useCallback(() => round(), [round]);

  return useMemo(
    () => ({ bots, risk, notes, pnl, loadError, busyId, refresh, act, rearmBreaker }),
    [bots, risk, notes, pnl, loadError, busyId, refresh, act, rearmBreaker],
  );
}

/** The strategy bots' live views, every 5 s while the workspace is shown. */
export function useLiveViewsStore(): { views: LiveView[] | null; refresh: () => Promise<void>; setViews: (list: LiveView[]) => void } {
  const [views, setViews] = useState<LiveView[] | null>(null);
  const alive = useAlive();
  const load = useCallback(
    async (isAlive: () => boolean = alive) => {
      try {
        const v = await api.strategyLiveStatus();
        if (isAlive()) setViews(Array.isArray(v) ? v : []);
      } catch {
        // The last views stay.
      }
    },
    [alive],
  );
  usePoll((isAlive) => load(isAlive), LIVE_VIEWS_EVERY_MS, "after");
  // Arming, switching and ending a pilot answer the whole list, which replaces this one.
  const replace = useCallback(
    (list: LiveView[]) => {
      if (alive() && Array.isArray(list)) setViews(list);
    },
    [alive],
  );
  return useMemo(() => ({ views, refresh: () => load(), setViews: replace }), [views, load, replace]);
}
