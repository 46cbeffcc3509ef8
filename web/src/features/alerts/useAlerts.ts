import { useMemo } from "react";
import { useTranslation } from "react-i18next";
import { useNow } from "../../ui/useNow";
import { useDeskContext } from "../workspace/context";
import { useAutoLockTime } from "./autolock";
import { buildAlerts, type Alert } from "./build";
import { useNotifyPrefs } from "./prefs";

/** The alerts whose category is switched on, recomputed on every change and at least every 30 s. */
export function useShownAlerts(): Alert[] {
  const ctx = useDeskContext();
  const { t } = useTranslation();
  const now = useNow();
  const autoLockAt = useAutoLockTime();
  const { prefs } = useNotifyPrefs();
  return useMemo(() => {
    const all = buildAlerts(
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
    );
    return all.filter((a) => prefs[a.category]);
  }, [ctx, t, autoLockAt, now, prefs]);
}
