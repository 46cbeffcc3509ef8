import { useMemo } from "react";
import { useTranslation } from "react-i18next";
import { useNow } from "../../ui/useNow";
import { useDeskContext } from "../../data/workspace/context";
import { useAutoLockTime } from "./autolock";
import { buildAlerts, type Alert } from "./build";
import { useNotifyPrefs } from "./prefs";

/** Every current alert, before the preferences filter them; recomputed on every change and at least every 30 s. */
export function useAllAlerts(): Alert[] {
  const ctx = useDeskContext();
  const { t } = useTranslation();
  const now = useNow();
  const autoLockAt = useAutoLockTime();
  return useMemo(
    () =>
      buildAlerts(
        {
          status: ctx.desk.status,
          statusLoaded: ctx.desk.loaded,
          risk: ctx.risk.state,
          foreignFill: ctx.foreignFill,
          strategyRisk: ctx.strategy.risk,
          health: ctx.health,
          riskView: ctx.riskView.snapshot,
          trades: ctx.pnl.trades,
          strategyPnl: ctx.strategy.pnl,
          strategyBots: ctx.strategy.bots,
          liveViews: ctx.liveViews,
        },
        (k, v) => String(t(k, v as never)),
        autoLockAt,
        now,
      ),
    [ctx, t, autoLockAt, now],
  );
}

/** The alerts whose category is switched on. */
export function useShownAlerts(): Alert[] {
  const all = useAllAlerts();
  const { prefs } = useNotifyPrefs();
  return useMemo(() => all.filter((a) => prefs[a.category]), [all, prefs]);
}
