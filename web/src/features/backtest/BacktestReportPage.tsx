// "/backtest/:runId": one stored run, its data, tiles, equity, exits and cycles.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { historyFailureText, type PeriodResult, windowDates } from "../strategyform";
import * as gen from "../../bridge/commands.gen";
import { rawErrorText } from "../../bridge/errors";
import { hasKey } from "../../i18n";
import { presetNameOf } from "../presets";
import { DASH, formatDateTime, formatNumber, formatPercent, formatPrice, formatSigned, formatSignedPercent, formatSignedUsdt, formatUsdt, toneOf } from "../../lib/format";
import { navigate } from "../../router/router";
import { Button } from "../../ui/Button";
import { Chip } from "../../ui/Chip";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { DataTable, type Column } from "../../ui/controls/DataTable";
import { EmptyState, MetricGrid, MetricTile } from "../../ui/controls/basic";
import { EquityChart } from "../../ui/EquityChart";
import { MetaLine, type MetaItem } from "../../ui/MetaLine";
import { PageFrame } from "../../ui/PageFrame";
import { FactsList, Panel } from "../../ui/Panel";
import { durationText } from "../strategylist";
import { backtestDataLabels, triedLine, type RunCycle, type StoredRun } from "./logic";

type T = (key: string, values?: Record<string, unknown>) => string;

const utcTime = (ms: number | null | undefined) => (typeof ms === "number" && Number.isFinite(ms) ? `${new Date(ms).toISOString().slice(0, 16).replace("T", " ")}` : DASH);

export function exitText(t: T, reason: string | null | undefined): string {
  if (!reason) return DASH;
  const key = `strategy.exit.${reason}`;
  return hasKey(key) ? t(key) : reason;
}

function HeldAside({ t, h }: { t: T; h: NonNullable<StoredRun["holdout"]> }) {
  const cell = (p: PeriodResult, f: (p: PeriodResult) => string) => (p.totalPnlPct === null || p.totalPnlPct === undefined ? historyFailureText(t, p.error || "historyEmpty") : f(p));
  const rows = [
    { id: "window", label: t("backtest.window"), f: (p: PeriodResult) => windowDates(p.startMs, p.endMs) },
    { id: "net", label: t("backtest.kpi.net"), f: (p: PeriodResult) => formatSignedPercent(p.totalPnlPct) },
    { id: "dd", label: t("strategy.crash.col.maxDrawdown"), f: (p: PeriodResult) => formatSignedPercent(p.maxDrawdownPct ?? null) },
    { id: "cycles", label: t("backtest.kpi.closed"), f: (p: PeriodResult) => t("backtest.held.cycles", { n: p.closedCycles ?? 0, wins: p.wins ?? 0, losses: p.losses ?? 0 }) },
    { id: "liq", label: t("strategy.preset.test.liquidations"), f: (p: PeriodResult) => formatNumber(p.liquidations ?? 0) },
  ];
  const cols: Column<(typeof rows)[number]>[] = [
    { id: "label", header: "", keep: true, cell: (r) => r.label },
    { id: "tuning", header: t("backtest.held.tuning"), cell: (r) => cell(h.tuning, r.f), tone: (r) => (r.id === "net" ? toneOf(h.tuning.totalPnlPct) : r.id === "liq" && (h.tuning.liquidations ?? 0) > 0 ? "down" : undefined) },
    { id: "held", header: t("backtest.held.held"), cell: (r) => cell(h.held, r.f), tone: (r) => (r.id === "net" ? toneOf(h.held.totalPnlPct) : r.id === "liq" && (h.held.liquidations ?? 0) > 0 ? "down" : undefined) },
  ];
  return (
    <Panel title={t("backtest.held.title")} aside={triedLine(t, h.triedSettings)}>
      <p className="oe-muted">{t("backtest.held.hint", { pct: Math.round(h.pct) })}</p>
      <DataTable label={t("backtest.held.title")} columns={cols} rows={rows} rowKey={(r) => r.id} compact />
    </Panel>
  );
}

export function BacktestReportPage({ runId }: { runId: string }) {
  const { t } = useTranslation();
  const [run, setRun] = useState<StoredRun | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [asking, setAsking] = useState(false);
  const [deleting, setDeleting] = useState(false);
  // The safety orders the run's ladder had: the stop rule drops those that
  // would fill beyond the stop, so it can be fewer than the configured maxSo.
  const [ladderSo, setLadderSo] = useState<number | null>(null);
  useEffect(() => {
    let live = true;
    setRun(null);
    setError(null);
    setLadderSo(null);
    gen
      .backtestGet({ id: runId })
      .then((r) => {
        if (!live) return;
        setRun(r);
        if (r.config.params.kind !== "dca") return;
        const anchor = r.result.cycles?.[0]?.anchorPrice;
        gen
          .strategyPreview({ config: r.config, lastPrice: typeof anchor === "number" && anchor > 0 ? anchor : null, botId: null })
          .then((p) => live && typeof p.stopPlan?.ordersAfter === "number" && setLadderSo(p.stopPlan.ordersAfter))
          .catch(() => undefined);
      })
      .catch((err) => live && setError(rawErrorText(err, "runNotFound") || "runNotFound"));
    return () => {
      live = false;
    };
  }, [runId]);
  const crumbs = [{ label: t("nav.groups.research") }, { label: t("nav.backtest"), to: "/backtest" }];
  if (error)
    return (
      <PageFrame title={t("page.backtestReport")} crumbs={crumbs} single>
        <EmptyState
          tone={error.startsWith("runNotFound") ? "default" : "error"}
          title={historyFailureText(t, error)}
          detail={runId}
          actions={
            <Button size="sm" onClick={() => navigate("/backtest")}>
              {t("nav.backtest")}
            </Button>
          }
        />
      </PageFrame>
    );
  if (!run)
    return (
      <PageFrame title={t("page.backtestReport")} crumbs={crumbs} single>
        <p role="status">{t("workspace.loading")}</p>
      </PageFrame>
    );
  const r = run.result;
  const d = run.data ?? {};
  const c = run.config;
  const dca = c.params.kind === "dca";
  const cm2 = (d.costModel ?? 0) >= 2;
  const marketLabel = t(run.market === "futures" ? "botsList.market.futures" : "botsList.market.spot");
  const coverage = typeof d.coveragePct === "number" ? d.coveragePct : null;
  const del = async () => {
    setDeleting(true);
    try {
      await gen.backtestDelete({ id: run.id });
      navigate("/backtest");
    } catch (err) {
      setAsking(false);
      setError(rawErrorText(err, "storeReadFailed") || "storeReadFailed");
    } finally {
      setDeleting(false);
    }
  };
  const meta: MetaItem[] = [
    { text: t("strategy.preset.simulation") },
    { text: t("backtest.fees") },
    ...backtestDataLabels(t, d, run.market, run.symbol),
    { text: t("backtest.report.gatesNot") },
    { text: t("backtest.report.drawdownAt", { interval: run.interval }), warn: run.interval === "4h" || run.interval === "1d" },
    { text: t("backtest.report.coverage", { value: formatPercent(coverage, 1) }), warn: coverage !== null && coverage < 95 },
  ];
  const exits = Object.entries(r.exits ?? {});
  const notes = Object.entries(r.notes ?? {});
  const cycles = [...(r.cycles ?? [])].sort((a, b) => b.seq - a.seq);
  const cycleCols: Column<RunCycle>[] = [
    { id: "seq", header: "#", keep: true, cell: (x) => String(x.seq) },
    { id: "opened", header: t("backtest.cycles.opened"), priority: 2, cell: (x) => utcTime(x.openedAt) },
    { id: "closed", header: t("backtest.cycles.closed"), cell: (x) => utcTime(x.closedAt) },
    { id: "exit", header: t("backtest.cycles.exit"), cell: (x) => (x.openAtEnd ? <Chip tone="warn">{t("backtest.cycles.openAtEnd")}</Chip> : exitText(t, x.exit)) },
    { id: "start", header: t("backtest.cycles.startPrice"), numeric: true, priority: 3, cell: (x) => formatPrice(x.anchorPrice) },
    { id: "avg", header: t("strategy.preview.avgEntry"), numeric: true, priority: 2, cell: (x) => (typeof x.avgEntry === "number" ? formatPrice(x.avgEntry) : DASH) },
    {
      id: "fills",
      header: dca ? t("backtest.cycles.soFilled") : t("backtest.kpi.closingFills"),
      numeric: true,
      priority: 3,
      cell: (x) => {
        const v = dca ? x.soFilled : x.gridClosingFills;
        return typeof v === "number" ? formatNumber(v) : DASH;
      },
    },
    { id: "fees", header: t("backtest.kpi.fees"), numeric: true, priority: 3, cell: (x) => formatNumber(x.feesQuote, { minimumFractionDigits: 2, maximumFractionDigits: 2 }) },
    { id: "adverse", header: t("backtest.cycles.maxAdverse"), numeric: true, priority: 3, cell: (x) => formatSignedPercent(x.maxAdversePct) },
    { id: "pct", header: t("backtest.cycles.pnlPct"), numeric: true, cell: (x) => formatSignedPercent(x.pnlPctBudget, 3), tone: (x) => toneOf(x.pnlPctBudget, 3) },
    { id: "quote", header: t("backtest.cycles.pnlUsdt"), numeric: true, cell: (x) => formatSigned(x.pnlQuote), tone: (x) => toneOf(x.pnlQuote) },
  ];
  const total = r.closedCycles + (r.openAtEnd ? 1 : 0);
  return (
    <PageFrame
      title={c.name}
      crumbs={crumbs}
      secondary={
        <>
          <Button size="sm" variant="danger" aria-busy={deleting || undefined} onClick={() => setAsking(true)}>
            {t("backtest.runs.delete")}
          </Button>
          <Button size="sm" variant="secondary" onClick={() => navigate(`/backtest?run=${run.id}`)}>
            {t("backtest.report.rerun")}
          </Button>
        </>
      }
      right={
        <>
          <Panel title={t("backtest.report.data")}>
            <FactsList
              rows={[
                { label: t("backtest.report.source"), value: d.source || DASH },
                { label: t("strategyPages.table.symbol"), value: `${run.symbol} · ${marketLabel}` },
                { label: t("backtest.interval"), value: run.interval },
                { label: t("backtest.window"), value: windowDates(run.startMs, run.endMs) },
                { label: t("backtest.report.candles"), value: formatNumber(d.candleCount ?? null) },
                { label: t("backtest.report.expected"), value: typeof d.expectedCandles === "number" ? formatNumber(d.expectedCandles) : DASH },
                { label: t("backtest.runs.coverage"), value: formatPercent(coverage, 1), tone: coverage !== null && coverage < 95 ? "warn" : undefined },
                { label: t("backtest.report.missing"), value: formatNumber(d.missingBars ?? 0), tone: (d.missingBars ?? 0) > 0 ? "warn" : undefined },
                { label: t("backtest.report.dropped"), value: formatNumber(d.droppedCandles ?? 0), tone: (d.droppedCandles ?? 0) > 0 ? "warn" : undefined },
                { label: t("backtest.report.requests"), value: formatNumber(d.requests ?? null) },
                { label: t("backtest.report.firstBar"), value: utcTime(r.firstBarMs) },
                { label: t("backtest.report.lastBar"), value: utcTime(r.lastBarMs) },
                { label: t("backtest.report.runAt"), value: formatDateTime(run.createdAt) },
              ]}
            />
          </Panel>
          <Panel title={t("strategy.preset.settings")}>
            <FactsList
              rows={[
                { label: t("strategyForm.field.name"), value: c.name },
                { label: t("botsList.col.type"), value: t(dca ? "botsList.type.dca" : "botsList.type.grid") },
                { label: t("strategy.preset.col.side"), value: t(`strategyForm.side.${c.side}`) },
                { label: t("strategyForm.field.leverage"), value: `${c.leverage}x` },
                { label: t("strategyForm.field.budget"), value: formatUsdt(c.budget) },
                ...(c.presetId ? [{ label: t("backtest.report.preset"), value: presetNameOf(c.presetId, t) }] : []),
              ]}
            />
          </Panel>
        </>
      }
    >
      <MetaLine items={meta} />
      {run.holdout ? <HeldAside t={t} h={run.holdout} /> : null}
      <MetricGrid label={t("page.backtestReport")}>
        <MetricTile label={t("backtest.kpi.net")} value={formatSignedPercent(r.totalPnlPct)} tone={toneOf(r.totalPnlPct)} note={formatSignedUsdt(r.totalPnlQuote)} />
        <MetricTile label={t("backtest.kpi.closed")} value={formatNumber(r.closedCycles)} note={t("backtest.kpi.closedNote", { wins: r.wins, losses: r.losses, pnl: formatSignedUsdt(r.closedPnlQuote) })} />
        <MetricTile
          label={t("backtest.kpi.worstAdverse")}
          value={cm2 && typeof r.worstAdversePct === "number" ? formatSignedPercent(r.worstAdversePct) : DASH}
          tone={cm2 && typeof r.worstAdversePct === "number" && r.worstAdversePct < 0 ? "down" : undefined}
          info={t("backtest.kpi.worstAdverseInfo")}
        />
        <MetricTile label={t("backtest.kpi.longestCycle")} value={cm2 && typeof r.longestCycleMs === "number" ? durationText(t, r.longestCycleMs) : DASH} />
        <MetricTile
          label={t("backtest.kpi.openAtEnd")}
          value={r.openAtEnd ? formatSignedUsdt(r.openAtEndPnlQuote) : t("strategy.preset.none")}
          tone={r.openAtEnd ? toneOf(r.openAtEndPnlQuote) : "muted"}
          note={r.openAtEnd ? t("backtest.kpi.openAtEndNote") : undefined}
        />
        <MetricTile label={t("strategy.crash.col.maxDrawdown")} value={formatSignedPercent(r.maxDrawdownPct)} note={formatSignedUsdt(r.maxDrawdownQuote)} />
        <MetricTile label={t("backtest.kpi.underwater")} value={durationText(t, r.longestUnderwaterMs)} />
        <MetricTile label={t("backtest.kpi.fees")} value={formatUsdt(r.feesQuote)} />
        {dca ? (
          <MetricTile label={t("backtest.kpi.deepestSo")} value={formatNumber(r.deepestSo ?? 0)} note={t("backtest.kpi.of", { max: c.params.kind === "dca" ? (ladderSo ?? c.params.maxSo) : 0 })} />
        ) : (
          <MetricTile label={t("backtest.kpi.closingFills")} value={formatNumber(r.gridClosingFills ?? 0)} note={t("backtest.kpi.fills", { count: r.totalFills ?? 0 })} />
        )}
        <MetricTile label={t("strategy.preset.test.liquidations")} value={formatNumber(r.liquidations)} tone={r.liquidations > 0 ? "down" : undefined} />
      </MetricGrid>
      {r.endState === "dead" ? (
        <div className="oe-banner" data-tone="warn" role="note">
          {t("backtest.report.dead", { reason: exitText(t, r.deadReason) })}
        </div>
      ) : r.endState === "stopped" ? (
        <div className="oe-banner" data-tone="warn" role="note">
          {typeof r.pausedAfterStopAt === "number" ? t("backtest.pausedAfterStop", { time: utcTime(r.pausedAfterStopAt) }) : t("backtest.report.stopped")}
        </div>
      ) : null}
      <Panel title={t("botDetail.equity")}>
        {(r.equity?.length ?? 0) < 2 ? (
          <p className="oe-muted">{t("backtest.report.noEquity")}</p>
        ) : (
          <>
            <EquityChart rows={r.equity} budget={r.budget} label={t("botDetail.equity")} drawKey={run.id} />
            <p className="oe-muted">
              {utcTime(r.equity[0].ts)} – {utcTime(r.equity[r.equity.length - 1].ts)} UTC · {t("backtest.report.budgetLine", { value: formatUsdt(r.budget) })}
            </p>
          </>
        )}
      </Panel>
      {exits.length > 0 || notes.length > 0 ? (
        <Panel title={t("backtest.report.exits")}>
          <FactsList
            rows={[
              ...exits.map(([k, n]) => ({ label: t("backtest.report.exitRow", { reason: exitText(t, k) }), value: formatNumber(n) })),
              ...notes.map(([k, n]) => ({ label: hasKey(`strategy.notes.${k}`) ? t(`strategy.notes.${k}`, { detail: "" }) : k, value: formatNumber(n), tone: "muted" })),
            ]}
          />
        </Panel>
      ) : null}
      <Panel title={t("strategyPages.table.cycles")} aside={r.cyclesTruncated ? t("backtest.report.newest", { n: cycles.length, total }) : undefined}>
        {cycles.length === 0 ? <p className="oe-muted">{t("backtest.report.noCycles")}</p> : <DataTable label={t("strategyPages.table.cycles")} columns={cycleCols} rows={cycles} rowKey={(x) => String(x.seq)} compact />}
      </Panel>
      <ConfirmDialog
        open={asking}
        danger
        title={t("backtest.runs.deleteTitle")}
        body={c.name}
        confirmLabel={t("backtest.runs.delete")}
        onConfirm={() => void del()}
        onCancel={() => setAsking(false)}
      />
    </PageFrame>
  );
}
