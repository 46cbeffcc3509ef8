import { useTranslation } from "react-i18next";
import { formatSigned, toneOf } from "../../lib/format";
import { MetricGrid, MetricTile } from "../../ui/controls/basic";
import type { LiveView, StrategyBotView } from "../../data/strategy/types";
import type { BotStats } from "../../data/trades/types";
import { botsAtAGlance, type GlanceScope } from "../../data/bots/glance";
import { pnlTotal, type SignalBotRow } from "../../data/bots/rows";
import type { BotDeskStatus } from "../../data/bots/types";

export interface BotsAtAGlanceProps {
  scope: GlanceScope;
  loaded: boolean;
  status: BotDeskStatus;
  rows: readonly SignalBotRow[];
  strategyBots: readonly StrategyBotView[] | null;
  liveViews: readonly LiveView[] | null;
  byBot: readonly BotStats[] | null;
}

/** Four tiles for the bots in scope; the page hands in the workspace's stores. */
export function BotsAtAGlance({ scope, loaded, status, rows, strategyBots, liveViews, byBot }: BotsAtAGlanceProps) {
  const { t } = useTranslation();
  const g = botsAtAGlance(scope, loaded, status, rows, strategyBots, liveViews, byBot);
  if (!g) return null;
  const total = pnlTotal(g.pnl);
  const openNote =
    scope === "signal"
      ? t("botsGlance.openPositions", { count: g.positions })
      : scope === "all"
        ? t("botsGlance.positionsAndCycles", { positions: g.positions, cycles: g.cycles })
        : t("botsGlance.openCycles", { count: g.cycles });
  const openValue = g.pnl.open > 0 ? g.pnl.openPnl : null;
  return (
    <MetricGrid label={t("botsGlance.title")}>
      <MetricTile label={t("botsGlance.running")} value={t("botsGlance.runningOf", { running: g.running, total: g.total })} />
      <MetricTile label={t("botsGlance.openPnl")} value={formatSigned(openValue)} tone={openValue === null ? "muted" : toneOf(openValue)} note={openNote} />
      <MetricTile label={t("botsGlance.realized")} value={formatSigned(g.pnl.realized)} tone={toneOf(g.pnl.realized)} note={t("botsGlance.realizedNote")} />
      <MetricTile label={t("botsGlance.total")} value={formatSigned(total)} tone={toneOf(total)} note={t("botsGlance.totalNote")} />
    </MetricGrid>
  );
}
