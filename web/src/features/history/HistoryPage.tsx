// History & stats: every closed signal-bot trade the store holds, filtered by
// the address, with the figures of the selection, the closed DCA/Grid cycles
// and the CSV exports.
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { errorText } from "../../bridge/errors";
import { hasKey } from "../../i18n";
import { DASH, formatClockTime, formatNumber, formatPercent, formatSigned, formatSignedPercent, toneOf } from "../../lib/format";
import { Link, useRoute } from "../../router/hooks";
import { navigate, navState } from "../../router/router";
import { Button } from "../../ui/Button";
import { Chip } from "../../ui/Chip";
import { DataTable, type Column } from "../../ui/controls/DataTable";
import { MetricGrid, MetricTile, SectionHeader } from "../../ui/controls/basic";
import { FilterGroup, SearchFilter } from "../../ui/controls/Filters";
import { useArrivals } from "../../ui/motion";
import { PageFrame } from "../../ui/PageFrame";
import { FactsList, Panel } from "../../ui/Panel";
import { TweenedUsdt } from "../../ui/Tweened";
import { useNow } from "../../ui/useNow";
import * as tradesApi from "../../data/trades/api";
import { groupTrades, type TradeGroup } from "../../data/trades/stats";
import type { TradeRecord } from "../../data/trades/types";
import type { StrategyPnlRow } from "../../data/strategy/types";
import { useDeskContext } from "../../data/workspace/context";
import {
  HISTORY_LIMIT,
  RANGES,
  SIDES,
  anyFilter,
  filterTrades,
  optionCounts,
  rangeStart,
  readHistoryQuery,
  selectionFacts,
  streaksOf,
  symbolMatches,
} from "./filters";
import { HistoryChart, utcDayText } from "./HistoryChart";
import { useHistoryTrades } from "./store";
import { exitLabel, kindLabel, PnlView } from "./PnlView";

/** Replaces the history entry with `patch` applied; empty values are dropped. */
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

function GroupTable({ title, groups, nameOf }: { title: string; groups: TradeGroup<TradeRecord>[]; nameOf: (key: string) => string }) {
  const { t } = useTranslation();
  const cols: Column<TradeGroup<TradeRecord>>[] = [
    { id: "name", header: t("table.name"), cell: (g) => nameOf(g.key) },
    { id: "trades", header: t("pnl.trades"), numeric: true, cell: (g) => formatNumber(g.trades.length) },
    {
      id: "record",
      header: t("history.col.record"),
      headerTip: t("history.col.recordTip"),
      priority: 2,
      cell: (g) => (g.wins + g.losses === 0 ? DASH : `${g.wins}/${g.losses} · ${formatPercent((g.wins / (g.wins + g.losses)) * 100, 0)}`),
    },
    { id: "net", header: t("pnl.net"), numeric: true, keep: true, cell: (g) => formatSigned(g.net), tone: (g) => toneOf(g.net) },
    {
      id: "avg",
      header: t("history.col.avg"),
      headerTip: t("history.col.avgTip"),
      numeric: true,
      priority: 2,
      cell: (g) => formatSignedPercent(g.avgPct),
      tone: (g) => toneOf(g.avgPct),
    },
  ];
  return (
    <SectionHeader level={3} title={title} count={groups.length}>
      <DataTable label={title} columns={cols} rows={groups} rowKey={(g) => g.key} compact />
    </SectionHeader>
  );
}

function CyclesSection({ rows, totals, now }: { rows: StrategyPnlRow[]; totals: { cycles: number; netQuote: number; todayQuote: number } | null; now: number }) {
  const { t } = useTranslation();
  const keyOf = (c: StrategyPnlRow) => `${c.botId}:${c.seq}`;
  const fresh = useArrivals(rows.map(keyOf));
  const cycles = totals?.cycles ?? 0;
  const cols: Column<StrategyPnlRow>[] = [
    { id: "closed", header: t("table.closedAt"), cell: (c) => formatClockTime(c.closedAt, now) },
    {
      id: "bot",
      header: t("table.bot"),
      keep: true,
      cell: (c) =>
        c.archived ? (
          <span className="oe-cellchips">
            {c.botName}
            <Chip>{t("history.cycles.deleted")}</Chip>
          </span>
        ) : (
          <Link to={`/bots/${encodeURIComponent(c.botId)}`}>{c.botName}</Link>
        ),
    },
    { id: "type", header: t("table.type"), priority: 2, cell: (c) => t(`botsList.type.${c.kind}`) },
    { id: "symbol", header: t("table.symbol"), cell: (c) => c.symbol },
    { id: "side", header: t("table.side"), priority: 3, cell: (c) => (c.side === "long" || c.side === "short" ? t(`signalDesk.direction.${c.side}`) : c.side) },
    {
      id: "exit",
      header: t("table.exitReason"),
      priority: 2,
      cell: (c) => (c.exitReason ? (hasKey(`strategy.exit.${c.exitReason}`) ? t(`strategy.exit.${c.exitReason}`) : c.exitReason) : DASH),
    },
    { id: "pnl", header: t("table.pnlUsdt"), numeric: true, cell: (c) => formatSigned(c.pnlQuote), tone: (c) => toneOf(c.pnlQuote) },
  ];
  return (
    <SectionHeader title={t("history.cycles.title")} count={cycles}>
      {cycles > 0 && totals ? (
        <MetricGrid minTile={140} label={t("history.cycles.title")}>
          <MetricTile label={t("pnl.net")} value={<TweenedUsdt value={totals.netQuote} />} tone={toneOf(totals.netQuote)} note={t("history.cycles.netNote")} />
          <MetricTile label={t("pnl.today")} value={formatSigned(totals.todayQuote)} tone={toneOf(totals.todayQuote)} />
          <MetricTile label={t("strategy.col.cycles")} value={formatNumber(totals.cycles)} />
        </MetricGrid>
      ) : null}
      <DataTable label={t("history.cycles.title")} columns={cols} rows={rows} rowKey={keyOf} fresh={fresh} empty={t("history.cycles.none")} />
    </SectionHeader>
  );
}

export function HistoryPage() {
  const { t } = useTranslation();
  const { route } = useRoute();
  const { pnl, strategy, desk } = useDeskContext();
  const now = useNow(30_000);
  const query = readHistoryQuery(route.query);
  const loaded = useHistoryTrades(pnl.split, pnl.scope);
  const [skips, setSkips] = useState<{ path: string } | { error: string } | null>(null);

  const all = loaded ?? [];
  const shown = useMemo(() => (loaded ? filterTrades(loaded, query, now) : null), [loaded, route.query, now]);
  const sel = shown ?? [];
  const facts = selectionFacts(sel);
  const streaks = streaksOf(sel);
  const kinds = optionCounts(all.map((tr) => tr.botKind));
  const exits = optionCounts(all.map((tr) => tr.exitReason));
  const sideCounts = optionCounts(all.map((tr) => tr.direction));
  const filtered = anyFilter(query);

  const setList = (name: string) => (values: string[]) => patchQuery({ [name]: values.join(",") });

  const exportSkips = async () => {
    setSkips(null);
    try {
      setSkips({ path: await tradesApi.skipsExportCsv() });
    } catch (err) {
      setSkips({ error: errorText(err, t("pnl.exportFailed")) });
    }
  };

  const left = (
    <div className="oe-filters">
      <SearchFilter label={t("filters.symbol")} value={route.query.get("q") ?? ""} onChange={(q) => patchQuery({ q })} />
      <FilterGroup
        single
        label={t("filters.range")}
        options={RANGES.map((r) => ({ value: r, label: t(r === "today" ? "filters.todayUtc" : `filters.ranges.${r}`) }))}
        selected={query.range ? [query.range] : []}
        onChange={(v) => patchQuery({ range: v[0] ?? null })}
      />
      {kinds.length ? (
        <FilterGroup label={t("filters.bot")} options={kinds.map((k) => ({ value: k.value, label: kindLabel(k.value), count: k.count }))} selected={query.kinds} onChange={setList("kind")} />
      ) : null}
      <FilterGroup
        label={t("filters.direction")}
        options={SIDES.map((d) => ({ value: d, label: t(`signalDesk.direction.${d}`), count: sideCounts.find((c) => c.value === d)?.count ?? 0 }))}
        selected={query.sides}
        onChange={setList("side")}
      />
      {exits.length ? (
        <FilterGroup label={t("filters.exitReason")} options={exits.map((e) => ({ value: e.value, label: exitLabel(e.value), count: e.count }))} selected={query.exits} onChange={setList("exit")} />
      ) : null}
      {filtered ? (
        <Button size="sm" variant="ghost" onClick={() => navigate("/history", true)}>
          {t("states.clearFilters")}
        </Button>
      ) : null}
    </div>
  );

  const none = sel.length === 0;
  const streakNow = streaks.current;
  const right = (
    <>
      <Panel title={t("history.selection")}>
        <FactsList
          rows={[
            { label: t("history.shown"), value: loaded ? t("history.shownOf", { shown: sel.length, total: all.length }) : DASH },
            {
              label: t("history.period"),
              value: facts.first !== null && facts.last !== null ? `${utcDayText(facts.first, true)} – ${utcDayText(facts.last, true)}` : DASH,
            },
            { label: t("history.longShort"), value: none ? DASH : `${facts.longs} / ${facts.shorts}` },
            { label: t("history.gainsLosses"), value: none ? DASH : `${facts.gains} / ${facts.losses}` },
          ]}
        />
      </Panel>
      <Panel title={t("history.streaks")}>
        <FactsList
          rows={[
            {
              label: t("history.streak.current"),
              value: streakNow ? t(streakNow.kind === "gain" ? "history.streak.gains" : "history.streak.losses", { count: streakNow.count }) : DASH,
              tone: streakNow ? (streakNow.kind === "gain" ? "up" : "down") : undefined,
            },
            { label: t("history.streak.longestGain"), value: streaks.longestGain ? formatNumber(streaks.longestGain) : DASH },
            { label: t("history.streak.longestLoss"), value: streaks.longestLoss ? formatNumber(streaks.longestLoss) : DASH },
          ]}
        />
        <p className="oe-panel__note">{t("history.streak.note")}</p>
      </Panel>
      {all.length >= HISTORY_LIMIT ? <p className="oe-note">{t("history.limitNote", { count: HISTORY_LIMIT })}</p> : null}
    </>
  );

  const between =
    sel.length > 0 ? (
      <>
        <SectionHeader title={t("history.chart.title")}>
          <HistoryChart trades={sel} />
        </SectionHeader>
        <div className="oe-history__groups">
          <GroupTable title={t("history.byBot")} groups={groupTrades(sel, (tr) => tr.botKind)} nameOf={kindLabel} />
          <GroupTable title={t("history.byExit")} groups={groupTrades(sel, (tr) => tr.exitReason)} nameOf={exitLabel} />
        </div>
        <GroupTable title={t("history.bySymbol")} groups={groupTrades(sel, (tr) => tr.symbol).slice(0, 8)} nameOf={(s) => s} />
      </>
    ) : null;

  // Cycles belong to paper and answer only once the strategy bots do.
  const showCycles = strategy.pnl !== null && (!pnl.split || pnl.scope === "simulated");
  const start = rangeStart(query.range, now);
  const cycleRows = (strategy.pnl?.recent ?? [])
    .filter((c) => symbolMatches(query.q, c.symbol) && (start === null || c.closedAt >= start))
    .sort((a, b) => b.closedAt - a.closedAt);

  return (
    <PageFrame
      title={t("nav.history")}
      crumbs={[{ label: t("nav.groups.portfolio") }]}
      secondary={
        <>
          <Button size="sm" variant="secondary" onClick={() => void pnl.exportCsv()}>
            {t("pnl.exportCsv")}
          </Button>
          <Button size="sm" variant="ghost" onClick={() => void exportSkips()}>
            {t("history.exportSkips")}
          </Button>
        </>
      }
      left={left}
      right={right}
    >
      {skips && "path" in skips ? <p className="oe-muted oe-history__export">{t("pnl.exportedTo", { path: skips.path })}</p> : null}
      {skips && "error" in skips ? (
        <p className="oe-note oe-history__export" data-tone="error" role="alert">
          {skips.error}
        </p>
      ) : null}
      {filtered && loaded ? <p className="oe-note">{t("history.filtersNote", { shown: sel.length, count: all.length })}</p> : null}
      <PnlView
        trades={shown}
        now={now}
        split={pnl.split}
        scope={pnl.scope}
        onScope={pnl.setScope}
        testnet={desk.loaded && !desk.status.binanceIsProduction}
        exportedTo={pnl.exportedTo}
        exportError={pnl.exportError}
        between={between}
      />
      {showCycles ? <CyclesSection rows={cycleRows} totals={strategy.pnl?.totals ?? null} now={now} /> : null}
    </PageFrame>
  );
}

export default HistoryPage;
