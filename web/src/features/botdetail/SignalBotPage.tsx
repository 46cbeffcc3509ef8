// The page of a retired signal kind ("/bots/signal-futures" and the like): its
// facts and state, the control bar, and its positions, trades, working orders
// and skip notes.
import { useMemo, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { skipReasonText } from "../../bridge/errors";
import { DASH, formatClockTime, formatNumber, formatPrice, formatSigned, formatSignedPercent, formatUsdt, toneOf } from "../../lib/format";
import { useQueryParam } from "../../router/hooks";
import { navigate } from "../../router/router";
import { Button } from "../../ui/Button";
import { StatusPill } from "../../ui/Chip";
import { DataTable, type Column } from "../../ui/controls/DataTable";
import { MetricGrid, MetricTile, SectionHeader } from "../../ui/controls/basic";
import { TabStrip } from "../../ui/controls/TabStrip";
import { PageFrame } from "../../ui/PageFrame";
import { FactsList, Panel } from "../../ui/Panel";
import { useNow } from "../../ui/useNow";
import { ControlMessageLine, SignalControlBar, useControlVersion, type SignalActionEnv } from "../bots";
import { isLiveConfig, pnlTotal, signalBotKey, signalBotRows, signalKindPnl, signalPill, type SignalBotRow } from "../../data/bots/rows";
import type { BotKind, SkipNote } from "../../data/bots/types";
import { LiveModePanel, useSignalLive, type TradeMode } from "../live";
import { PositionsTable, SymbolCell, positionRows } from "../positions";
import type { TradeRecord } from "../../data/trades/types";
import { useDeskContext } from "../../data/workspace/context";
import { BotNotFound } from "./BotNotFound";
import { tabFrom } from "./route";
import { belowMinimum, kindRecord, kindTrades, SIGNAL_TABS, skipsNewestFirst, workingOrders, type SignalTab, type WorkingOrder } from "./signal";

function Facts({ row }: { row: SignalBotRow }) {
  const { t } = useTranslation();
  const { catalog } = useDeskContext();
  const c = row.config;
  const exchange = row.exchangeId ? (catalog.exchanges?.find((e) => e.id === row.exchangeId)?.name ?? row.exchangeId) : DASH;
  const leverage = typeof c?.leverage === "number" ? `${formatNumber(c.leverage, { maximumFractionDigits: 2 })}x` : DASH;
  const mode: { value: ReactNode; tone?: string } = row.live
    ? row.armed
      ? { value: t("states.live") }
      : { value: `${t("states.live")} · ${t("liveMode.header.needsLive")}`, tone: "danger" }
    : { value: t("states.paper") };
  return (
    <Panel title={t("botDetail.facts")}>
      <FactsList
        rows={[
          { label: t("botsList.col.type"), value: t("botsList.type.signal") },
          { label: t("botsList.col.market"), value: t(`botsList.market.${row.market}`) },
          { label: t("botsList.col.exchange"), value: exchange },
          { label: t("botsList.col.pairs"), value: row.symbols.length ? row.symbols.join(", ") : t("botsList.allPairs") },
          { label: t("botsList.filter.mode"), ...mode },
          { label: t("table.leverage"), value: leverage },
          { label: t("botsList.col.capital"), value: row.capital === null ? DASH : formatUsdt(row.capital) },
          { label: t("botsList.col.maxPositions"), value: row.maxPositions === null ? DASH : formatNumber(row.maxPositions) },
        ]}
      />
    </Panel>
  );
}

function StatePanel({ row }: { row: SignalBotRow }) {
  const { t } = useTranslation();
  const { desk } = useDeskContext();
  const pill = signalPill(row);
  const regime = desk.status.btcRegime;
  return (
    <Panel
      title={t("botDetail.state")}
      aside={<StatusPill status={pill.status} label={t(pill.labelKey)} title={pill.tipKey ? t(pill.tipKey) : undefined} />}
    >
      <FactsList
        rows={[
          { label: t("botsList.col.openPositions"), value: formatNumber(row.openPositions) },
          desk.status.killSwitchTripped
            ? { label: t("botDetail.dailyStop"), value: t("botDetail.tripped"), tone: "danger" }
            : { label: t("botDetail.dailyStop"), value: t("status.ok") },
          {
            label: t("botDetail.longHold"),
            value: t(regime === "break" ? "botDetail.longHoldOn" : regime === "normal" ? "botDetail.longHoldOff" : "botDetail.noReading"),
          },
        ]}
      />
    </Panel>
  );
}

function Overview({ row }: { row: SignalBotRow }) {
  const { t } = useTranslation();
  const { desk, pnl } = useDeskContext();
  const p = signalKindPnl(desk.status, row.kind, pnl.byBot);
  const total = pnlTotal(p);
  const record = kindRecord(pnl.byBot, row.kind);
  const rows = positionRows(
    desk.status.openPositions.filter((x) => x.botKind === row.kind),
    desk.status.marks,
    desk.status.vaultResetLiveAt,
  );
  const signed = (v: number | null) => (v === null ? null : formatSigned(v));
  let recordValue: string | null = null;
  let recordNote: string | undefined;
  if (record) {
    recordValue = record.trades > 0 ? t("botDetail.record", { wins: record.wins, losses: record.losses }) : DASH;
    recordNote =
      record.rate !== null ? t("botDetail.recordNote", { rate: record.rate, trades: record.trades }) : t("dashboard.tradesN", { count: record.trades });
  }
  return (
    <>
      <MetricGrid label={t("botDetail.overview")}>
        <MetricTile
          label={t("botsGlance.openPnl")}
          value={p.open === 0 ? DASH : signed(p.openPnl)}
          tone={p.openPnl === null || p.open === 0 ? undefined : toneOf(p.openPnl)}
          note={t("botsGlance.openPositions", { count: p.open })}
        />
        <MetricTile
          label={t("botsGlance.realized")}
          value={signed(p.realized)}
          tone={p.realized === null ? undefined : toneOf(p.realized)}
          note={t("botsGlance.realizedNote")}
        />
        <MetricTile label={t("botsGlance.total")} value={signed(total)} tone={total === null ? undefined : toneOf(total)} />
        <MetricTile label={t("dashboard.col.record")} value={recordValue} note={recordNote} />
      </MetricGrid>
      <SectionHeader title={t("table.openPositions")} count={rows.length}>
        <PositionsTable rows={rows} onClose={(signalId, kind) => desk.closePosition(signalId, kind)} />
      </SectionHeader>
    </>
  );
}

function exitText(t: (k: string, o?: Record<string, unknown>) => string, reason: string): string {
  return t(`pnl.exit.${reason}`, { defaultValue: reason });
}

function Trades({ kind }: { kind: BotKind }) {
  const { t } = useTranslation();
  const { pnl } = useDeskContext();
  const now = useNow(30_000);
  const rows = kindTrades(pnl.trades, kind);
  const columns: Column<TradeRecord>[] = [
    { id: "closed", header: t("table.closedAt"), cell: (r) => formatClockTime(r.closedAt, now) },
    {
      id: "symbol",
      header: t("table.symbol"),
      cell: (r) => <SymbolCell of={r} />,
    },
    { id: "side", header: t("table.side"), priority: 2, cell: (r) => t(`signalDesk.direction.${r.direction}`) },
    { id: "entry", header: t("table.entry"), numeric: true, priority: 3, cell: (r) => formatPrice(typeof r.entry === "number" ? r.entry : null) },
    { id: "exit", header: t("botDetail.exit"), numeric: true, priority: 3, cell: (r) => formatPrice(typeof r.exit === "number" ? r.exit : null) },
    { id: "pct", header: t("table.pnlPct"), numeric: true, cell: (r) => formatSignedPercent(r.pnlPct), tone: (r) => toneOf(r.pnlQuote) },
    { id: "usdt", header: t("table.pnlUsdt"), numeric: true, cell: (r) => formatSigned(r.pnlQuote), tone: (r) => toneOf(r.pnlQuote) },
    { id: "reason", header: t("table.exitReason"), priority: 2, cell: (r) => exitText(t, r.exitReason) },
  ];
  return (
    <>
      <div className="oe-toolbar">
        <span className="oe-muted">{t("botDetail.fromLatest", { count: pnl.trades.length })}</span>
        <Button size="sm" variant="secondary" onClick={() => void pnl.exportCsv()}>
          {t("botDetail.exportCsv")}
        </Button>
      </div>
      {pnl.exportError ? (
        <p role="alert" data-tone="error">
          {pnl.exportError}
        </p>
      ) : pnl.exportedTo ? (
        <p role="status">{t("botDetail.exportedTo", { path: pnl.exportedTo })}</p>
      ) : null}
      <DataTable label={t("botDetail.tabs.trades")} columns={columns} rows={rows} rowKey={(r) => String(r.id)} empty={t("botDetail.noTrades")} />
    </>
  );
}

function Orders({ kind }: { kind: BotKind }) {
  const { t } = useTranslation();
  const { desk } = useDeskContext();
  const rows = workingOrders(desk.status.openPositions, kind);
  const columns: Column<WorkingOrder>[] = [
    {
      id: "symbol",
      header: t("table.symbol"),
      cell: (r) => <SymbolCell of={r.position} />,
    },
    { id: "order", header: t("botDetail.order"), cell: (r) => t(r.role === "tp" ? "pnl.exit.tp" : "pnl.exit.sl") },
    { id: "side", header: t("table.side"), cell: (r) => t(r.side === "sell" ? "botDetail.closeLong" : "botDetail.closeShort") },
    { id: "price", header: t("botDetail.price"), numeric: true, cell: (r) => formatPrice(r.price) },
  ];
  return <DataTable label={t("botDetail.tabs.orders")} columns={columns} rows={rows} rowKey={(r) => r.key} empty={t("botDetail.noWorkingOrders")} />;
}

function Log() {
  const { t } = useTranslation();
  const { desk } = useDeskContext();
  const now = useNow(30_000);
  const skips = desk.status.recentSkips ?? [];
  const warn = belowMinimum(skips);
  const columns: Column<SkipNote & { i: number }>[] = [
    { id: "time", header: t("botDetail.time"), cell: (r) => formatClockTime(r.atMs, now) },
    { id: "symbol", header: t("table.symbol"), cell: (r) => r.symbol || DASH },
    { id: "reason", header: t("botDetail.reason"), wrap: true, keep: true, cell: (r) => skipReasonText(r.reason, r.detail) },
  ];
  return (
    <>
      {warn ? (
        <div className="oe-banner" data-tone="warn" role="status">
          <p>{t("botDetail.belowMin", { count: warn.count, order: warn.order, symbol: warn.symbol, min: warn.min })}</p>
          <p>{t("botDetail.belowMinFix")}</p>
        </div>
      ) : null}
      <p className="oe-muted">{t("botDetail.skipsLine")}</p>
      <DataTable
        label={t("botDetail.tabs.log")}
        columns={columns}
        rows={skipsNewestFirst(skips).map((s, i) => ({ ...s, i }))}
        rowKey={(r) => `${r.atMs}:${r.i}`}
        empty={t("botDetail.noSkips")}
      />
    </>
  );
}

/** The Mode panel of a live row: it shows the saved mode; choosing only moves the switch. */
function ModePanel({ row }: { row: SignalBotRow }) {
  const { desk } = useDeskContext();
  const live = useSignalLive(row.kind);
  const [mode, setMode] = useState<TradeMode>(isLiveConfig(row.config) ? "live" : "paper");
  return (
    <>
      <LiveModePanel config={row.config} mode={mode} onModeChange={setMode} busy={desk.busy} control={live.control} />
      {live.dialog}
    </>
  );
}

export interface SignalBotPageProps {
  kind: BotKind;
  botId: string;
}

export function SignalBotPage({ kind, botId }: SignalBotPageProps) {
  const { t } = useTranslation();
  const ctx = useDeskContext();
  const { desk } = ctx;
  useControlVersion();
  const [tabParam, setTab] = useQueryParam("tab");
  const tab = tabFrom<SignalTab>(tabParam, SIGNAL_TABS);
  const row = useMemo(
    () => signalBotRows(desk.status, ctx.risk.state?.maxCapitalQuote).find((r) => r.kind === kind) ?? null,
    [desk.status, ctx.risk.state?.maxCapitalQuote, kind],
  );
  const title = t(`bots.kind.${kind}`);
  const crumbs = [{ label: t("nav.groups.bots") }, { label: t("nav.allBots"), to: "/bots" }];
  if (!desk.loaded)
    return (
      <PageFrame title={title} crumbs={crumbs} single>
        <p role="status">{t("workspace.loading")}</p>
      </PageFrame>
    );
  if (!row) return <BotNotFound botId={botId} />;
  const key = signalBotKey(row);
  const env: SignalActionEnv = { desk, currentPath: () => `/bots/${key}`, navigate: (p) => navigate(p) };
  const tabs = SIGNAL_TABS.map((id) => ({ id, label: t(`botDetail.tabs.${id}`) }));
  return (
    <PageFrame title={title} crumbs={crumbs} left={<Facts row={row} />} leftLabel={t("botDetail.facts")} right={<StatePanel row={row} />}>
      <div className="oe-banner" data-tone="info" role="note">
        <strong>{t("botsList.retiredOn")}</strong> {t("botDetail.retiredManaged")}
      </div>
      <SignalControlBar row={row} env={env} storeBusy={desk.busy} size="sm" />
      <ControlMessageLine id={key} />
      {row.live ? <ModePanel row={row} /> : null}
      <TabStrip tabs={tabs} value={tab} onChange={(v) => setTab(v === "overview" ? null : v)} label={t("botDetail.sections")}>
        {tab === "overview" ? <Overview row={row} /> : tab === "trades" ? <Trades kind={kind} /> : tab === "orders" ? <Orders kind={kind} /> : <Log />}
      </TabStrip>
    </PageFrame>
  );
}
