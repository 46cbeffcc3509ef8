// Positions & orders: everything open, on paper and on the exchange, with the
// close actions. Filters and the tab live in the address.
import { useMemo, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { DASH, formatAge, formatNumber, formatPercent, formatPrice, formatSignedUsdt, formatUsdt, toneOf } from "../../lib/format";
import { Link, useRoute } from "../../router/hooks";
import { navigate, navState } from "../../router/router";
import { Button } from "../../ui/Button";
import { LiveChip } from "../../ui/Chip";
import { DataTable } from "../../ui/controls/DataTable";
import { EmptyState, SectionHeader } from "../../ui/controls/basic";
import { FilterGroup, SearchFilter } from "../../ui/controls/Filters";
import { TabStrip } from "../../ui/controls/TabStrip";
import { TweenedUsdt } from "../../ui/Tweened";
import { PageFrame } from "../../ui/PageFrame";
import { FactsList, Panel } from "../../ui/Panel";
import { useNow } from "../../ui/useNow";
import { BOT_KINDS, type BotDeskStatus } from "../../data/bots/types";
import type { LiveView, StrategyBotView } from "../../data/strategy/types";
import { useDeskContext } from "../../data/workspace/context";
import * as strategyApi from "../../data/strategy/api";
import type { CloseAllEnv } from "./closeAll";
import { AccountPanel } from "./AccountPanel";
import { OpenOrders } from "./OpenOrders";
import { CloseAllPaperControl, ClosedToday, CyclesTable } from "./PaperExtras";
import { PositionsTable } from "./PositionsTable";
import {
  DIRECTIONS,
  filterPositions,
  kindCounts,
  listedCycles,
  liveStrategyViews,
  mirroredIds,
  positionRows,
  positionTotals,
  readPositionsQuery,
  type PositionRow,
} from "./rows";

/** Replaces the page's query with `patch` applied; empty values are dropped. */
function patchQuery(patch: Record<string, string | null>) {
  const current = navState().route;
  const q = new URLSearchParams(current.query);
  for (const [k, v] of Object.entries(patch)) {
    if (v === null || v === "") q.delete(k);
    else q.set(k, v);
  }
  const s = q.toString();
  navigate(s ? `${current.path}?${s}` : current.path, true);
}

/** Real-money rows the desk cannot manage, shown above the positions and on the risk page. */
export function LiveRowsBanner({ status, loaded }: { status: BotDeskStatus; loaded: boolean }) {
  const { t } = useTranslation();
  const ids = status.liveUnreadable ?? [];
  if (!loaded || ids.length === 0) return null;
  return (
    <div className="oe-banner" data-tone="danger" role="alert">
      {t("liveMode.heldRows", { count: ids.length })} <code>{ids.join(", ")}</code> <Link to="/positions?tab=exchange">{t("strategy.live.goExchange")}</Link>
    </div>
  );
}

function Totals({ rows, cycles, mirrored, balance }: { rows: PositionRow[]; cycles: StrategyBotView[] | null; mirrored: ReadonlySet<string>; balance: number | null }) {
  const { t } = useTranslation();
  const s = positionTotals(rows, cycles, mirrored, balance);
  const pnl = (v: number | null) => ({ value: v === null ? DASH : <TweenedUsdt value={v} />, tone: v === null ? undefined : toneOf(v) });
  return (
    <Panel title={t("positions.totals")}>
      <FactsList
        rows={[
          { label: t("table.openPositions"), value: formatNumber(s.positions) },
          { label: t("positions.strategyCycles"), value: s.cycles === null ? DASH : formatNumber(s.cycles) },
          { label: t("positions.openPnlPositions"), ...pnl(s.pnlPositions) },
          { label: t("positions.openPnlCycles"), ...pnl(s.pnlCycles) },
          { label: t("positions.openPnlTotal"), ...pnl(s.pnlTotal) },
          { label: t("positions.notional"), value: formatUsdt(s.notional, 0) },
          { label: t("positions.capitalInUse"), value: formatUsdt(s.capital) },
          { label: t("positions.exposure"), value: s.exposurePct === null ? DASH : formatPercent(s.exposurePct, 1) },
        ]}
      />
      {s.priced < s.positions ? <p className="oe-note">{t("positions.pricedOf", { priced: s.priced, count: s.positions })}</p> : null}
      <p className="oe-note">{t("positions.mark.pnlTip")}</p>
      {s.liveCyclesApart ? <p className="oe-note">{t("positions.liveCyclesApart")}</p> : null}
    </Panel>
  );
}

function LiveStrategyTable({ views, bots }: { views: LiveView[]; bots: StrategyBotView[] | null }) {
  const { t } = useTranslation();
  const now = useNow(5000);
  const botOf = (v: LiveView) => bots?.find((b) => b.id === v.botId);
  const n = (x: unknown) => (typeof x === "number" && Number.isFinite(x) ? x : 0);
  return (
    <DataTable<LiveView>
      label={t("positions.liveStrategyPositions")}
      rows={views}
      rowKey={(v) => v.botId}
      columns={[
        {
          id: "bot",
          header: t("table.bot"),
          cell: (v) => (
            <span className="oe-cellchips">
              <Link to={`/bots/${encodeURIComponent(v.botId)}`}>{botOf(v)?.name || v.botId}</Link>
              <LiveChip />
            </span>
          ),
        },
        { id: "symbol", header: t("table.symbol"), cell: (v) => botOf(v)?.symbol || v.symbol || DASH },
        { id: "side", header: t("table.side"), priority: 2, cell: (v) => t(`signalDesk.direction.${n(v.realQty) > 0 ? "long" : "short"}`) },
        { id: "qty", header: t("positions.protection.qty"), numeric: true, cell: (v) => formatNumber(Math.abs(n(v.realQty)), { maximumFractionDigits: 8 }) },
        { id: "entry", header: t("strategy.live.entry"), numeric: true, cell: (v) => (n(v.entryPrice) > 0 ? formatPrice(n(v.entryPrice)) : DASH) },
        { id: "pnl", header: t("strategy.live.unrealized"), numeric: true, cell: (v) => formatSignedUsdt(n(v.unrealizedUsdt)), tone: (v) => toneOf(n(v.unrealizedUsdt)) },
        {
          id: "stop",
          header: t("positions.protection.stop"),
          headerTip: t("strategy.live.stopTip"),
          cell: (v) =>
            n(v.stopPrice) > 0 ? (
              <>
                {formatPrice(n(v.stopPrice))}
                {v.stopConfirmed === false ? ` · ${t("strategy.live.stopSent")}` : null}
              </>
            ) : (
              <span data-tone="error">{t("positions.protection.none")}</span>
            ),
        },
        {
          id: "sync",
          header: t("strategy.live.lastSync"),
          priority: 3,
          cell: (v) => (n(v.lastSyncMs) > 0 ? formatAge((now - n(v.lastSyncMs)) / 1000) : DASH),
        },
      ]}
    />
  );
}

/** The New trade panel's two parts, given by the page that owns the manual trade. */
export interface NewTradeSlots {
  form: ReactNode;
  preview: (onClose: () => void) => ReactNode;
}

export function PositionsPage({ newTrade }: { newTrade?: NewTradeSlots } = {}) {
  const { t } = useTranslation();
  const { route } = useRoute();
  const { desk, strategy, liveViews, risk, accountExchanges } = useDeskContext();
  const query = readPositionsQuery(route.query);
  const status = desk.status;

  const all = useMemo(() => positionRows(status.openPositions, status.marks, status.vaultResetLiveAt), [status.openPositions, status.marks, status.vaultResetLiveAt]);
  const paper = useMemo(() => all.filter((r) => !r.position.live), [all]);
  const live = useMemo(() => all.filter((r) => r.position.live), [all]);
  const shown = filterPositions(paper, query);
  const cycles = strategy.bots ? listedCycles(strategy.bots, query) : null;
  const mirrored = mirroredIds(liveViews);
  const liveStrategy = liveStrategyViews(liveViews);
  const counts = kindCounts(paper);
  const close = desk.closePosition;

  const setList = (name: string) => (values: string[]) => patchQuery({ [name]: values.join(",") });

  const left =
    query.tab !== "paper" ? undefined : query.newTrade ? (
      newTrade?.form
    ) : (
      <div className="oe-filters">
        <SearchFilter label={t("filters.symbol")} value={query.q} onChange={(q) => patchQuery({ q })} />
        <FilterGroup
          label={t("filters.bot")}
          options={BOT_KINDS.map((k) => ({ value: k, label: t(`bots.kind.${k}`), count: counts[k] }))}
          selected={query.kinds}
          onChange={setList("kind")}
        />
        <FilterGroup
          label={t("filters.direction")}
          options={DIRECTIONS.map((d) => ({ value: d, label: t(`signalDesk.direction.${d}`) }))}
          selected={query.sides}
          onChange={setList("side")}
        />
      </div>
    );

  const right =
    query.tab === "paper" ? <Totals rows={shown} cycles={cycles} mirrored={mirrored} balance={risk.state?.balance ?? null} /> : undefined;

  const closeAllEnv: CloseAllEnv = {
    stop: desk.stop,
    close: desk.closePosition,
    closeStrategy: async () => {
      const r = await strategyApi.strategyCloseAll("manual");
      return { closed: Number(r?.closed) || 0, unpriced: Number(r?.unpriced) || 0 };
    },
    refreshStrategy: strategy.refresh,
  };

  const paperTab = (
    <>
      <div className="oe-toolbar">
        {newTrade && !query.newTrade && (status.futures || status.spot) ? (
          <Button variant="secondary" onClick={() => patchQuery({ new: "1" })}>
            {t("positions.newTrade.button")}
          </Button>
        ) : null}
        <CloseAllPaperControl status={status} bots={strategy.bots} views={liveViews} env={closeAllEnv} />
      </div>
      {query.newTrade ? newTrade?.preview(() => patchQuery({ new: null })) : null}
      <SectionHeader title={t("table.openPositions")} count={shown.length}>
        {desk.loaded ? (
          <PositionsTable rows={shown} showBot onClose={close} />
        ) : (
          <DataTable label={t("table.openPositions")} columns={[]} rows={[]} rowKey={() => ""} loading skeletonRows={4} />
        )}
      </SectionHeader>
      <SectionHeader title={t("positions.strategyCycles")} count={cycles ? cycles.length : null}>
        {cycles ? (
          <CyclesTable bots={cycles} views={liveViews} />
        ) : strategy.loadError ? (
          // A list that could not be read says so instead of loading for ever.
          <EmptyState tone="error" title={strategy.loadError} />
        ) : (
          <DataTable label={t("positions.strategyCycles")} columns={[]} rows={[]} rowKey={() => ""} loading skeletonRows={2} />
        )}
        <ClosedToday recent={strategy.pnl?.recent ?? []} views={liveViews} bots={strategy.bots} />
      </SectionHeader>
    </>
  );

  const liveCount = live.length + liveStrategy.length;
  const exchangeTab = (
    <>
      <SectionHeader title={t("positions.liveBotPositions")} count={liveCount}>
        {liveStrategy.length > 0 ? (
          <SectionHeader level={3} title={t("positions.liveStrategyPositions")}>
            <LiveStrategyTable views={liveStrategy} bots={strategy.bots} />
          </SectionHeader>
        ) : null}
        {live.length > 0 || liveStrategy.length === 0 ? <PositionsTable rows={live} showBot emptyKey="positions.noLiveBot" onClose={close} /> : null}
      </SectionHeader>
      {accountExchanges.length === 0 ? (
        <EmptyState title={t("positions.noKey")} actions={<Link to="/settings?tab=keys">{t("settings.tabs.keys")}</Link>} />
      ) : (
        <Panel tone="live" title={t("positions.realZone")}>
          {accountExchanges.map((id) =>
            <div key={id} className="oe-account">
              <AccountPanel exchangeId={id} />
              {id === "binance" ? <OpenOrders exchangeId={id} /> : <p className="oe-note">{t("positions.orders.binanceOnly")}</p>}
            </div>,
          )}
        </Panel>
      )}
    </>
  );

  return (
    <PageFrame
      title={t("nav.positions")}
      crumbs={[{ label: t("nav.groups.portfolio") }]}
      left={left}
      leftLabel={query.newTrade ? t("positions.newTrade.title") : undefined}
      leftOpen={query.newTrade}
      right={right}
    >
      <LiveRowsBanner status={status} loaded={desk.loaded} />
      <TabStrip
        label={t("nav.positions")}
        tabs={[
          { id: "paper", label: t("positions.tabPaper") },
          {
            id: "exchange",
            tone: "live",
            label: (
              <>
                {t("table.exchange")} <LiveChip />
              </>
            ),
          },
        ]}
        value={query.tab}
        onChange={(tab) => patchQuery({ tab: tab === "exchange" ? "exchange" : null, new: tab === "exchange" ? null : route.query.get("new") })}
      >
        {query.tab === "paper" ? paperTab : exchangeTab}
      </TabStrip>
    </PageFrame>
  );
}

export default PositionsPage;
