// The Paper tab's DCA/Grid cycles, today's closed cycles and Close all.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { errorText, translateErrorCode } from "../../bridge/errors";
import { DASH, formatClockTime, formatSignedUsdt, formatPrice, formatUsdt, toneOf } from "../../lib/format";
import { Link } from "../../router/hooks";
import { Button } from "../../ui/Button";
import { LiveChip } from "../../ui/Chip";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { DataTable } from "../../ui/controls/DataTable";
import { useArrivals } from "../../ui/motion";
import { useNow } from "../../ui/useNow";
import type { BotDeskStatus } from "../../data/bots/types";
import { cycleLine, dayLines, dayTally } from "../../data/strategy/cycles";
import type { LiveView, StrategyBotView, StrategyPnlRow } from "../../data/strategy/types";
import { closeAllCount, closeAllHasWork, closeAllPaper, closeAllPlan, type CloseAllEnv } from "./closeAll";
import { cycleFigures } from "./rows";

export function CyclesTable({ bots, views }: { bots: StrategyBotView[]; views: LiveView[] | null }) {
  const { t } = useTranslation();
  const now = useNow(30_000);
  const viewOf = (b: StrategyBotView) => (views ?? []).find((v) => v.botId === b.id);
  const keyOf = (b: StrategyBotView) => `${b.id}:${b.openCycle?.openedAt ?? ""}`;
  const fresh = useArrivals(bots.map(keyOf));
  const note = (value: number, live: boolean, usdt: (v: number) => string) =>
    live ? <span className="oe-note"> {t("strategy.col.simFull", { value: usdt(value), tag: t("strategy.col.simTag") })}</span> : null;
  return (
    <DataTable<StrategyBotView>
      label={t("positions.strategyCycles")}
      rows={bots}
      rowKey={keyOf}
      fresh={fresh}
      empty={t("positions.noStrategyCycles")}
      columns={[
        {
          id: "bot",
          header: t("table.bot"),
          cell: (b) => (
            <span className="oe-cellchips">
              <Link to={`/bots/${encodeURIComponent(b.id)}`}>{b.name || b.id}</Link>
              {viewOf(b)?.enabled ? <LiveChip /> : null}
            </span>
          ),
        },
        { id: "type", header: t("table.type"), priority: 2, cell: (b) => t(`botsList.type.${b.kind}`) },
        { id: "symbol", header: t("table.symbol"), cell: (b) => b.symbol },
        { id: "side", header: t("table.side"), priority: 2, cell: (b) => (b.side === "long" || b.side === "short" ? t(`signalDesk.direction.${b.side}`) : DASH) },
        { id: "entry", header: t("strategy.preview.avgEntry"), numeric: true, cell: (b) => formatPrice(cycleFigures(b, viewOf(b)).entry) },
        {
          id: "notional",
          header: t("table.notional"),
          numeric: true,
          priority: 3,
          cell: (b) => {
            const f = cycleFigures(b, viewOf(b));
            return (
              <>
                {formatUsdt(f.notional, 0)}
                {note(f.paperNotional, f.live, (v) => formatUsdt(v, 0))}
              </>
            );
          },
        },
        {
          id: "pnl",
          header: t("strategy.col.thisCycle"),
          headerTip: t("strategy.col.thisCycleTip"),
          numeric: true,
          cell: (b) => {
            const f = cycleFigures(b, viewOf(b));
            return (
              <>
                {formatSignedUsdt(f.pnl)}
                {note(f.paperPnl, f.live, (v) => formatSignedUsdt(v))}
              </>
            );
          },
          tone: (b) => toneOf(cycleFigures(b, viewOf(b)).pnl),
        },
        { id: "opened", header: t("strategy.detail.opened"), priority: 2, cell: (b) => formatClockTime(b.openCycle?.openedAt, now) },
      ]}
    />
  );
}

export function ClosedToday({ recent, views, bots }: { recent: StrategyPnlRow[]; views: LiveView[] | null; bots: StrategyBotView[] | null }) {
  const { t } = useTranslation();
  const now = useNow(30_000);
  const vs = views ?? [];
  const liveIds = new Set(vs.filter((v) => v.enabled || v.realQty !== 0).map((v) => v.botId));
  const tally = dayTally(recent, vs, (id) => liveIds.has(id), now);
  const parts = dayLines(t, tally);
  if (parts.length === 0 || !tally.latest) return null;
  const latest = tally.latest;
  const name = bots?.find((b) => b.id === latest.botId)?.name || recent.find((r) => r.botId === latest.botId)?.botName || latest.botId;
  return (
    <div className="oe-closedtoday">
      <p>
        <strong>{t("strategy.closed.todayTitle")}</strong> {parts.join(" · ")} <Link to="/history">{t("nav.history")}</Link>
      </p>
      <p className="oe-note">{t("strategy.closed.latest", { bot: name, line: cycleLine(t, latest.facts, null) })}</p>
    </div>
  );
}

export function CloseAllPaperControl({
  status,
  bots,
  views,
  env,
}: {
  status: BotDeskStatus;
  bots: StrategyBotView[] | null;
  views: LiveView[] | null;
  env: CloseAllEnv;
}) {
  const { t } = useTranslation();
  const [asking, setAsking] = useState(false);
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<{ line: string | null; error: string | null } | null>(null);
  const plan = closeAllPlan(status, bots);
  const strategyLive = (views ?? []).some((v) => v.enabled);

  const run = async () => {
    setBusy(true);
    try {
      const r = await closeAllPaper(plan, env);
      setResult({ line: t("positions.closeAllPaper.done", { closed: r.closed, failed: r.failed }), error: r.error ? translateErrorCode(r.error) : null });
    } catch (err) {
      setResult({ line: null, error: errorText(err, t("positions.closeAllPaper.failed")) });
    } finally {
      setAsking(false);
      setBusy(false);
    }
  };

  return (
    <>
      <Button variant="danger" size="sm" disabled={busy || !closeAllHasWork(plan)} onClick={() => setAsking(true)}>
        {t("positions.closeAllPaper.button", { count: closeAllCount(plan) })}
      </Button>
      {result ? (
        <span className="oe-closeall__result" role="status">
          {result.line}
          {result.error ? (
            <span data-tone="error" className="oe-positions__error">
              {" "}
              {result.error}
            </span>
          ) : null}
        </span>
      ) : null}
      <ConfirmDialog
        open={asking}
        live
        danger
        word="CLOSE"
        busy={busy}
        title={t("positions.closeAllPaper.title")}
        body={
          <>
            <p>
              {t("positions.closeAllPaper.body", {
                bots: t("positions.closeAllPaper.bodyBots", { count: plan.kinds.length }),
                positions: t("positions.closeAllPaper.bodyPositions", { count: plan.positions.length }),
                cycles: t("positions.closeAllPaper.bodyCycles", { count: plan.cycles }),
                strategyBots: t("positions.closeAllPaper.bodyStrategyBots", { count: plan.strategyBots }),
              })}
            </p>
            <p>{t("positions.closeAllPaper.realNote")}</p>
            {strategyLive ? <p className="oe-positions__error">{t("positions.closeAllPaper.strategyLiveNote")}</p> : null}
          </>
        }
        confirmLabel={t("positions.closeAllPaper.confirm")}
        onConfirm={() => void run()}
        onCancel={() => setAsking(false)}
      />
    </>
  );
}
