// The landing page: what runs, what it earns or loses now, what needs
// attention. Every figure comes from the workspace stores.
import { useMemo, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { AlertsList } from "../../features/alerts/AlertsList";
import { useShownAlerts } from "../../features/alerts/useAlerts";
import { ControlMessageLine, SignalControlBar } from "../../features/bots/ControlBar";
import { controlMessage, rowDisplayName, useControlVersion, type SignalActionEnv } from "../../features/bots/control";
import { liveStrategyIds } from "../../data/bots/list";
import { pnlColumns } from "../../features/bots/pnlColumns";
import {
  botPath,
  signalBotRows,
  signalKindPnl,
  signalPill,
  strategyBotPnl,
  strategyListState,
  type BotPnl,
  type SignalBotRow,
} from "../../data/bots/rows";
import type { OpenPositionView } from "../../data/bots/types";
import { capitalInUse, dailyLoss, markOf, marksByPosition, openPnlKpi, realizedKpi, winRate, worstFirst } from "../../features/dashboard/kpis";
import { AccountCard } from "../../features/dashboard/AccountCard";
import { DailyStopPanel, LongHoldPanel } from "../../features/dashboard/panels";
import { acceptsCycles, type StrategyBotView } from "../../data/strategy/types";
import { useDeskContext } from "../../data/workspace/context";
import { formatAge, formatClockTime, formatNumber, formatPercent, formatPrice, formatSigned, formatSignedPercent, formatSignedUsdt, formatUsdt, toneOf } from "../../lib/format";
import { Link } from "../../router/hooks";
import { navigate } from "../../router/router";
import { Button } from "../../ui/Button";
import { LiveChip, StatusPill } from "../../ui/Chip";
import { DataTable, type Column } from "../../ui/controls/DataTable";
import { EmptyState, Meter, MetricGrid, MetricTile, SectionHeader } from "../../ui/controls/basic";
import { isTestnetBuild } from "../../features/live/rules";
import { useSignalArming } from "../../features/live/signal";
import { useStrategyControls } from "../../features/live/strategy";
import { StrategyControlBar } from "../../features/live/StrategyControlBar";
import { PageFrame } from "../../ui/PageFrame";
import { FactsList, Panel } from "../../ui/Panel";
import { useNow } from "../../ui/useNow";
import { statePill, usePendingDeletes } from "./BotsPage";

const SETUP_DISMISSED_KEY = "ovald-fenu-setup-dismissed";
const FIRST_PRESET_PATH = "/bots/dca/new?preset=dca_long_classic";

function readDismissed(): boolean {
  try {
    return window.localStorage.getItem(SETUP_DISMISSED_KEY) === "1";
  } catch {
    return false;
  }
}

const KIND_LABEL_KEYS: Record<string, string> = {
  futures: "bots.kind.futures",
  spot: "bots.kind.spot",
  pump: "bots.kind.pump",
  tradingview: "bots.kind.tradingview",
  pine: "bots.kind.pine",
};

type PerfRow = { kind: "signal"; row: SignalBotRow } | { kind: "strategy"; bot: StrategyBotView };
const perfKey = (r: PerfRow) => (r.kind === "signal" ? r.row.id : r.bot.id);

export function DashboardPage() {
  const { t } = useTranslation();
  const ctx = useDeskContext();
  const { desk, pnl, strategy, risk, liveViews } = ctx;
  useControlVersion();
  const pending = usePendingDeletes();
  const alerts = useShownAlerts();
  const now = useNow(5000);
  const [dismissed, setDismissed] = useState(readDismissed);
  const [checklistOpen, setChecklistOpen] = useState(true);

  const rows = useMemo(
    () => signalBotRows(desk.status, risk.state?.maxCapitalQuote).filter((r) => r.config && !pending.has(r.id)),
    [desk.status, risk.state?.maxCapitalQuote, pending],
  );
  // Without a strategy back end the list never loads: its figures show their empty states.
  const bots = strategy.bots ?? (strategy.loadError !== null ? [] : null);
  const shownBots = useMemo(() => (bots ?? []).filter((b) => !pending.has(b.id)), [bots, pending]);
  const liveIds = useMemo(() => liveStrategyIds(liveViews), [liveViews]);
  const views = useMemo(() => new Map((liveViews ?? []).map((v) => [v.botId, v])), [liveViews]);
  const arming = useSignalArming();
  const strategyControls = useStrategyControls();
  const env: SignalActionEnv = { desk, arm: (r) => arming.arm(r.kind), navigate: (p) => navigate(p) };

  // Scope.
  const runningBots = shownBots.filter(acceptsCycles);
  const paperRunning = rows.filter((r) => r.running && !r.live).length + runningBots.filter((b) => !liveIds.has(b.id)).length;
  const liveRunning = rows.filter((r) => r.running && r.live).length + runningBots.filter((b) => liveIds.has(b.id)).length;
  const liveTone = rows.some((r) => r.live) || runningBots.some((b) => liveIds.has(b.id));

  // KPIs.
  // A testnet build names its real-money scope "Testnet".
  const scopeLabel = pnl.split ? (pnl.scope === "real" && isTestnetBuild(desk.loaded, desk.status) ? t("liveMode.pnlScopeTestnet") : t(`pnl.scope.${pnl.scope}`)) : null;
  const open = openPnlKpi(desk.loaded, desk.status, bots, liveIds);
  const today = realizedKpi(pnl.stats, strategy.pnl, pnl.split, pnl.scope, "today");
  const all = realizedKpi(pnl.stats, strategy.pnl, pnl.split, pnl.scope, "all");
  const loss = pnl.stats && risk.state ? dailyLoss(risk.state.balance, risk.state.effectiveDailyLossPct, pnl.stats.todayPnlQuote) : null;
  const capital = capitalInUse(desk.status);
  const balance = risk.state?.balance ?? 0;

  const splitNote = (k: typeof today) => t("dashboard.kpi.split", { signal: formatSigned(k.signal), strategy: formatSigned(k.strategy) });
  const tiles: ReactNode[] = [
    <MetricTile
      key="open"
      label={t("dashboard.kpi.openPnl")}
      info={t("dashboard.kpi.splitInfo")}
      value={open.kind === "loading" ? null : open.kind === "priced" ? formatSignedUsdt(open.value) : "—"}
      tone={open.kind === "priced" ? toneOf(open.value) : "muted"}
      note={
        open.kind === "none"
          ? t("dashboard.openPnlNone")
          : open.kind === "priced"
            ? t("dashboard.openPnlNote", { signal: formatSigned(open.signal), strategy: formatSigned(open.strategy) })
            : open.kind === "partial"
              ? t("positions.pricedOf", { priced: open.priced, count: open.open })
              : undefined
      }
    />,
    <MetricTile
      key="today"
      label={t("dashboard.kpi.realizedToday")}
      info={today.withStrategy ? t("dashboard.kpi.splitInfo") : undefined}
      value={!today.loaded ? null : today.value === null ? "—" : formatSignedUsdt(today.value)}
      tone={today.value === null ? "muted" : toneOf(today.value)}
      note={
        !today.loaded
          ? undefined
          : today.withStrategy
            ? `${splitNote(today)}`
            : today.value !== null
              ? t("dashboard.afterFees", { scope: scopeLabel ?? t("states.paper") })
              : t("dashboard.noTradesToday")
      }
    />,
    <MetricTile
      key="all"
      label={t("dashboard.kpi.netAll")}
      value={!all.loaded ? null : all.value === null ? "—" : formatSignedUsdt(all.value)}
      tone={all.value === null ? "muted" : toneOf(all.value)}
      note={!all.loaded ? undefined : all.withStrategy ? splitNote(all) : t("dashboard.tradesN", { count: all.trades })}
    />,
    <MetricTile
      key="loss"
      label={t("dashboard.kpi.dailyLossUsed")}
      value={loss ? formatPercent(loss.used * 100, 0) : null}
      note={loss ? <Meter fraction={loss.used} label={t("dashboard.kpi.dailyLossUsed")} /> : undefined}
    />,
    <MetricTile
      key="capital"
      label={t("dashboard.kpi.capitalInUse")}
      value={desk.loaded ? formatUsdt(capital, 0) : null}
      note={desk.loaded && balance ? t("dashboard.ofBalance", { pct: formatNumber(Math.round((capital / balance) * 1000) / 10, { minimumFractionDigits: 1, maximumFractionDigits: 1 }) }) : undefined}
    />,
  ];

  // Bot performance.
  const perf: PerfRow[] = [...rows.map((row) => ({ kind: "signal" as const, row })), ...shownBots.map((bot) => ({ kind: "strategy" as const, bot }))];
  const pnlOf = (r: PerfRow): BotPnl | null => (r.kind === "signal" ? signalKindPnl(desk.status, r.row.kind, pnl.byBot) : strategyBotPnl(r.bot, views.get(r.bot.id)));
  const recordOf = (r: PerfRow): { text: string; muted: boolean } => {
    if (r.kind === "strategy") return { text: t("dashboard.cyclesDone", { count: typeof r.bot.cyclesDone === "number" ? r.bot.cyclesDone : 0 }), muted: false };
    const s = pnl.byBot?.find((b) => b.botKind === r.row.kind)?.stats;
    if (!s || s.totalTrades === 0) return { text: t("dashboard.recordNone"), muted: true };
    const rate = winRate(s.wins, s.losses);
    return { text: t("dashboard.record", { wins: s.wins, losses: s.losses, rate: rate === null ? "—" : formatPercent(rate * 100, 0) }), muted: false };
  };
  const perfCols: Column<PerfRow>[] = [
    {
      id: "name",
      header: t("botsList.col.name"),
      keep: true,
      cell: (r) =>
        r.kind === "signal" ? (
          <span className="oe-botname">
            <Link to={botPath(r.row.id)}>{rowDisplayName(r.row)}</Link> {r.row.live ? <LiveChip /> : null}
          </span>
        ) : (
          <Link to={botPath(r.bot.id)}>{r.bot.name}</Link>
        ),
    },
    { id: "type", header: t("botsList.col.type"), priority: 2, cell: (r) => t(`botsList.type.${r.kind === "signal" ? r.row.type : r.bot.kind}`) },
    {
      id: "state",
      header: t("botsList.col.state"),
      keep: true,
      cell: (r) => {
        const p = r.kind === "signal" ? signalPill(r.row) : statePill(strategyListState(r.bot, views.get(r.bot.id)));
        return <StatusPill status={p.status} label={t(p.labelKey)} />;
      },
    },
    { id: "open", header: t("dashboard.col.open"), headerTip: t("dashboard.col.openTip"), numeric: true, priority: 2, cell: (r) => formatNumber(pnlOf(r)?.open ?? 0) },
    ...pnlColumns<PerfRow>(t, pnlOf),
    {
      id: "record",
      header: t("dashboard.col.record"),
      headerTip: t("dashboard.col.recordTip"),
      priority: 3,
      cell: (r) => recordOf(r).text,
      tone: (r) => (recordOf(r).muted ? "muted" : undefined),
    },
  ];

  // Open paper positions.
  const marks = marksByPosition(desk.status);
  const worst = worstFirst(desk.status);
  const paperOpen = desk.status.openPositions.filter((p) => !p.live).length;
  const posCols: Column<OpenPositionView>[] = [
    { id: "bot", header: t("table.bot"), priority: 2, cell: (p) => t(KIND_LABEL_KEYS[p.botKind] ?? p.botKind) },
    { id: "symbol", header: t("table.symbol"), keep: true, cell: (p) => `${p.direction === "short" ? "▼" : "▲"} ${p.symbol}` },
    {
      id: "pnl",
      header: t("table.pnlNow"),
      numeric: true,
      cell: (p) => {
        const m = markOf(marks, p);
        return m ? `${formatSignedUsdt(m.pnlUsdt)} (${formatSignedPercent(m.pnlPct)})` : "—";
      },
      tone: (p) => {
        const m = markOf(marks, p);
        return m ? toneOf(m.pnlUsdt) : "muted";
      },
    },
    { id: "levels", header: t("table.stopTarget"), cell: (p) => `${formatPrice(p.sl)} → ${formatPrice(p.tp)}` },
    { id: "age", header: t("table.age"), priority: 3, cell: (p) => formatAge(Math.max(0, (now - p.openedAt) / 1000)) },
  ];

  // Recent trades.
  const trades = pnl.trades.slice(0, 10);
  type Trade = (typeof trades)[number];
  const tradeCols: Column<Trade>[] = [
    { id: "closed", header: t("table.closedAt"), cell: (tr) => formatClockTime(tr.closedAt, now) },
    {
      id: "bot",
      header: t("table.bot"),
      priority: 2,
      cell: (tr) => (
        <>
          {KIND_LABEL_KEYS[tr.botKind] ? t(KIND_LABEL_KEYS[tr.botKind]) : tr.botKind} {tr.live ? <LiveChip /> : null}
        </>
      ),
    },
    { id: "symbol", header: t("table.symbol"), keep: true, cell: (tr) => tr.symbol },
    { id: "side", header: t("table.side"), priority: 2, cell: (tr) => t(`signalDesk.direction.${tr.direction === "short" ? "short" : "long"}`) },
    { id: "pct", header: t("table.pnlPct"), numeric: true, cell: (tr) => formatSignedPercent(tr.pnlPct), tone: (tr) => toneOf(tr.pnlPct) },
    { id: "usdt", header: t("table.pnlUsdt"), numeric: true, cell: (tr) => formatSigned(tr.pnlQuote), tone: (tr) => toneOf(tr.pnlQuote) },
    {
      id: "exit",
      header: t("table.exitReason"),
      priority: 3,
      cell: (tr) => (["tp", "sl", "breakeven", "manual", "expired"].includes(tr.exitReason) ? t(`pnl.exit.${tr.exitReason}`) : tr.exitReason),
    },
  ];

  // Getting started.
  const stratLoaded = bots !== null;
  const botConfigured = shownBots.length > 0;
  const botRunning = shownBots.some((b) => acceptsCycles(b) || b.openCycle !== null);
  const kinds = new Set(shownBots.map((b) => b.kind));
  const runTarget = kinds.size === 1 ? `/bots/${[...kinds][0]}` : kinds.size > 1 ? "/bots" : FIRST_PRESET_PATH;
  const steps = [
    { id: "signedIn", done: true, to: null as string | null, hint: null as string | null },
    { id: "botConfigured", done: botConfigured, to: FIRST_PRESET_PATH, hint: t("checklist.steps.firstPreset", { name: t("strategy.preset.names.dca_long_classic") }) },
    { id: "botRunning", done: botRunning, to: runTarget, hint: botConfigured ? t("checklist.steps.botRunningHint") : null },
  ];
  const doneCount = steps.filter((s) => s.done).length;
  const allDone = doneCount === steps.length;
  const showChecklist = !dismissed || (desk.loaded && stratLoaded && shownBots.length === 0);

  const runningOf = (list: { running: boolean }[]) => t("dashboard.runningOf", { running: list.filter((x) => x.running).length, total: list.length });
  const left = (
    <>
      <Panel title={t("dashboard.scope")}>
        <FactsList
          rows={[
            { label: t("dashboard.paperRunning"), value: formatNumber(paperRunning) },
            { label: t("dashboard.liveRunning"), value: formatNumber(liveRunning), tone: liveTone ? "danger" : undefined },
          ]}
        />
      </Panel>
      <Panel title={t("nav.groups.bots")}>
        <ul className="oe-linklist">
          {rows.some((r) => r.type === "signal") ? (
            <li>
              <Link to="/bots">{t("nav.signalBots")}</Link> <span className="oe-muted">{t("botState.retired")}</span>
            </li>
          ) : null}
          {(["tradingview", "pine"] as const).map((type) => {
            const list = rows.filter((r) => r.type === type);
            return list.length ? (
              <li key={type}>
                <Link to={`/bots/${type}`}>{t(`botsList.type.${type}`)}</Link> <span className="oe-muted">{runningOf(list)}</span>
              </li>
            ) : null;
          })}
          {(["dca", "grid"] as const).map((kind) => (
            <li key={kind}>
              <Link to={`/bots/${kind}`}>{t(kind === "dca" ? "nav.dcaBots" : "nav.gridBots")}</Link>{" "}
              <span className="oe-muted">{stratLoaded ? runningOf(shownBots.filter((b) => b.kind === kind).map((b) => ({ running: acceptsCycles(b) }))) : "—"}</span>
            </li>
          ))}
        </ul>
      </Panel>
      <LongHoldPanel regime={desk.status.btcRegime} loaded={desk.loaded} />
    </>
  );

  const right = (
    <>
      <Panel title={t("alerts.title")} aside={<span className="oe-section__count">{alerts.length}</span>}>
        <AlertsList alerts={alerts} />
      </Panel>
      <DailyStopPanel
        loaded={desk.loaded}
        tripped={desk.status.killSwitchTripped}
        today={pnl.stats ? pnl.stats.todayPnlQuote : null}
        balance={risk.state?.balance ?? null}
        effectivePct={risk.state?.effectiveDailyLossPct ?? null}
        scopeLabel={scopeLabel}
      />
      {ctx.accountExchange ? <AccountCard exchangeId={ctx.accountExchange} keysLoaded={ctx.vault.keysLoaded} /> : null}
    </>
  );

  return (
    <PageFrame
      title={t("nav.dashboard")}
      primary={
        <Button size="sm" onClick={() => navigate("/bots/new")}>
          {t("nav.newBot")}
        </Button>
      }
      left={left}
      leftLabel={t("dashboard.scope")}
      right={right}
    >
      {showChecklist ? (
        <section className="oe-checklist" aria-label={t("checklist.title")}>
          <button type="button" className="oe-checklist__head" aria-expanded={checklistOpen} onClick={() => setChecklistOpen((o) => !o)}>
            <span>{allDone ? t("checklist.allDone") : t("checklist.title")}</span>
            <span className="oe-muted">{t("checklist.progress", { done: doneCount, total: steps.length })}</span>
            <span aria-hidden="true">{checklistOpen ? "▾" : "▸"}</span>
          </button>
          {checklistOpen ? (
            <>
              <ol className="oe-checklist__steps">
                {steps.map((s) => (
                  <li key={s.id} data-state={s.done ? "done" : "todo"}>
                    {s.done ? "✓ " : ""}
                    {!s.done && s.to ? <Link to={s.to}>{t(`checklist.steps.${s.id}`)}</Link> : t(`checklist.steps.${s.id}`)}
                    {!s.done && s.hint ? <span className="oe-checklist__hint">{s.hint}</span> : null}
                  </li>
                ))}
              </ol>
              {desk.loaded ? <p className="oe-muted">{t("checklist.liveAvailableNote")}</p> : null}
              {allDone ? (
                <Button
                  size="xs"
                  variant="ghost"
                  onClick={() => {
                    try {
                      window.localStorage.setItem(SETUP_DISMISSED_KEY, "1");
                    } catch {
                      // Write failures are ignored.
                    }
                    setDismissed(true);
                  }}
                >
                  {t("dashboard.dismissChecklist")}
                </Button>
              ) : null}
            </>
          ) : null}
        </section>
      ) : null}
      <MetricGrid label={t("nav.dashboard")}>{tiles}</MetricGrid>
      <SectionHeader
        title={t("dashboard.botPerformance")}
        count={desk.loaded ? perf.length : null}
        aside={<Link to="/bots">{t("nav.allBots")}</Link>}
      >
        <DataTable
          label={t("dashboard.botPerformance")}
          columns={perfCols}
          rows={perf}
          rowKey={perfKey}
          loading={!desk.loaded}
          empty={
            strategy.loadError !== null && strategy.bots === null ? (
              <EmptyState tone="error" title={strategy.loadError} />
            ) : (
              <EmptyState
                title={t("dashboard.noBots")}
                actions={
                  <Button size="sm" variant="secondary" onClick={() => navigate("/bots/new")}>
                    {t("nav.newBot")}
                  </Button>
                }
              />
            )
          }
          rowNote={(r) => (controlMessage(perfKey(r)) ? <ControlMessageLine id={perfKey(r)} /> : null)}
          rowTone={(r) => (controlMessage(perfKey(r))?.tone === "error" ? "danger" : undefined)}
          actions={(r) =>
            r.kind === "signal" ? (
              <SignalControlBar row={r.row} env={env} storeBusy={desk.busy} size="xs" pill={false} />
            ) : (
              <StrategyControlBar bot={r.bot} controls={strategyControls} size="xs" pill={false} />
            )
          }
        />
      </SectionHeader>
      {paperOpen > 0 ? (
        <SectionHeader
          title={t("dashboard.openPositions")}
          count={paperOpen}
          aside={<Link to="/positions">{worst.more > 0 ? t("dashboard.morePositions", { count: worst.more }) : t("nav.positions")}</Link>}
        >
          <DataTable label={t("dashboard.openPositions")} columns={posCols} rows={worst.rows} rowKey={(p) => `${p.botKind}:${p.signalId}`} />
        </SectionHeader>
      ) : null}
      <SectionHeader title={t("dashboard.recentTrades")} count={trades.length || null} aside={<Link to="/history">{t("nav.history")}</Link>}>
        <DataTable label={t("dashboard.recentTrades")} columns={tradeCols} rows={trades} rowKey={(tr) => String(tr.id)} empty={<EmptyState title={t("pnl.noTrades")} />} />
      </SectionHeader>
      {arming.dialog}
      {strategyControls.dialog}
    </PageFrame>
  );
}
