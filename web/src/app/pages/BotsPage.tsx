// "/bots": every bot of both families, with filters kept in the route's query,
// the signal table's sort and bulk actions, and a summary per type.
import { useMemo, useState } from "react";
import { TrendFormBanner } from "../../features/trend/TrendViews";
import { useTranslation } from "react-i18next";
import { BotsAtAGlance } from "../../features/bots/Glance";
import { ControlMessageLine, SignalControlBar } from "../../features/bots/ControlBar";
import { controlMessage, rowDisplayName, signalDelete, signalStop, useControlVersion, type SignalActionEnv } from "../../features/bots/control";
import {
  anyFilter,
  bulkCounts,
  countBy,
  filtersPath,
  HIDE_RETIRED_KEY,
  liveStrategyIds,
  matches,
  nextSort,
  parseSort,
  readFilters,
  signalFacets,
  SORT_STORAGE_KEY,
  sortSignalRows,
  stateOptions,
  strategyFacets,
  type BotFilters,
  type BotSort,
  type FilterKey,
  type SortKey,
} from "../../data/bots/list";
import { pnlColumns } from "../../features/bots/pnlColumns";
import {
  botPath,
  LIST_STATE_KEYS,
  signalBotRows,
  signalKindPnl,
  signalListState,
  signalPill,
  strategyListState,
  type ListState,
  type SignalBotRow,
} from "../../data/bots/rows";
import type { StrategyBotView } from "../../data/strategy/types";
import { useDeskContext } from "../../data/workspace/context";
import { formatNumber, formatUsdt } from "../../lib/format";
import type { StatusName } from "../../lib/status";
import { usePendingDeletes } from "../../data/bots/pending";
import { Link, useRoute } from "../../router/hooks";
import { navigate } from "../../router/router";
import { Button } from "../../ui/Button";
import { LiveChip, PaperChip, StatusPill } from "../../ui/Chip";
import { DataTable, type Column } from "../../ui/controls/DataTable";
import { EmptyState, SectionHeader } from "../../ui/controls/basic";
import { FilterGroup, SearchFilter } from "../../ui/controls/Filters";
import { useSignalArming } from "../../features/live/signal";
import { useStrategyControls } from "../../features/live/strategy";
import { StrategyBotsTable } from "../../features/strategylist/StrategyBotsTable";
import { PageFrame } from "../../ui/PageFrame";
import { FactsList, Panel } from "../../ui/Panel";

function readStored(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}
function writeStored(key: string, value: string | null): void {
  try {
    if (value === null) window.localStorage.removeItem(key);
    else window.localStorage.setItem(key, value);
  } catch {
    // A storage failure never breaks the page.
  }
}

export { usePendingDeletes };

/** The pill of a list state that is not a signal row's own. */
export function statePill(state: ListState): { status: StatusName; labelKey: string } {
  const status: StatusName =
    state === "running"
      ? "running"
      : state === "ended" || state === "halted"
        ? "dead"
        : state === "stoppedByKillSwitch"
          ? "killSwitch"
          : state === "needsArm"
            ? "needsSetup"
            : state === "pausedOpen" || state === "pausedAfterStop"
              ? "closingOnly"
              : state === "paused"
                ? "paused"
                : state === "notConfigured"
                  ? "notConfigured"
                  : "stopped";
  return { status, labelKey: LIST_STATE_KEYS[state] };
}

const TYPE_KEYS: Record<string, string> = {
  signal: "botsList.type.signal",
  tradingview: "botsList.type.tradingview",
  pine: "botsList.type.pine",
  dca: "botsList.type.dca",
  grid: "botsList.type.grid",
};

export function BotsPage() {
  const { t } = useTranslation();
  const ctx = useDeskContext();
  const { route } = useRoute();
  useControlVersion();
  const pending = usePendingDeletes();
  const filters = readFilters(route.query);
  const setFilters = (f: BotFilters) => navigate(filtersPath(f), true);
  const [sort, setSort] = useState<BotSort | null>(() => parseSort(readStored(SORT_STORAGE_KEY)));
  const [hideRetired, setHideRetired] = useState(() => readStored(HIDE_RETIRED_KEY) === "1");
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());

  const { desk, strategy, liveViews, pnl, catalog } = ctx;
  const allRows = useMemo(
    () => signalBotRows(desk.status, ctx.risk.state?.maxCapitalQuote).filter((r) => !pending.has(r.id)),
    [desk.status, ctx.risk.state?.maxCapitalQuote, pending],
  );
  const bots = useMemo(() => (strategy.bots ?? []).filter((b) => !pending.has(b.id)), [strategy.bots, pending]);
  const views = useMemo(() => new Map((liveViews ?? []).map((v) => [v.botId, v])), [liveViews]);
  const liveIds = useMemo(() => liveStrategyIds(liveViews), [liveViews]);

  const signalFacetList = allRows.map((r) => ({ row: r, f: signalFacets(r, rowDisplayName(r)) }));
  const strategyFacetList = bots.map((b) => ({ bot: b, f: strategyFacets(b, views.get(b.id), liveIds) }));
  const facets = [...signalFacetList.map((x) => x.f), ...strategyFacetList.map((x) => x.f)];
  const shownSignal = sortSignalRows(
    signalFacetList.filter((x) => matches(x.f, filters) && !(hideRetired && x.row.retired)).map((x) => x.row),
    sort,
  );
  const shownStrategy = strategyFacetList.filter((x) => matches(x.f, filters)).map((x) => x.bot);
  const filtered = anyFilter(filters);
  const retiredCount = allRows.filter((r) => r.retired).length;

  const arming = useSignalArming();
  const strategyControls = useStrategyControls();
  const env: SignalActionEnv = { desk, arm: (r) => arming.arm(r.kind), currentPath: () => route.path, navigate: (p) => navigate(p) };
  const selectedRows = shownSignal.filter((r) => selected.has(r.id));
  const bulk = bulkCounts(selectedRows);

  const group = (key: FilterKey, label: string, values: { value: string; label: string }[], always = true) => {
    const counts = countBy(facets, filters, key);
    return always ? (
      <FilterGroup
        key={key}
        label={label}
        options={values.map((v) => ({ ...v, count: counts.get(v.value) ?? 0 }))}
        selected={filters[key]}
        onChange={(next) => setFilters({ ...filters, [key]: next })}
      />
    ) : null;
  };
  const stateCounts = countBy(facets, filters, "state");
  const exchanges = [...new Set(facets.map((f) => f.exchange).filter((x): x is string => x !== null))];
  const exchangeName = (id: string) => catalog.exchanges?.find((e) => e.id === id)?.name ?? id;
  const typeOptions = (["signal", "tradingview", "pine", "dca", "grid"] as const)
    .filter((v) => v !== "signal" || facets.some((f) => f.type === "signal") || filters.type.includes("signal"))
    .map((v) => ({ value: v, label: v === "signal" ? `${t("botsList.type.signal")} · ${t("botState.retired")}` : t(TYPE_KEYS[v]) }));

  const left = (
    <div className="oe-botsfilters">
      <SearchFilter label={t("botsList.search")} value={filters.q} onChange={(q) => setFilters({ ...filters, q })} />
      {group("type", t("botsList.filter.type"), typeOptions)}
      <FilterGroup
        label={t("botsList.filter.state")}
        options={stateOptions(stateCounts, filters.state).map((s) => ({ value: s, label: t(LIST_STATE_KEYS[s]), count: stateCounts.get(s) ?? 0 }))}
        selected={filters.state}
        onChange={(next) => setFilters({ ...filters, state: next })}
      />
      {group("market", t("botsList.filter.market"), [
        { value: "spot", label: t("botsList.market.spot") },
        { value: "futures", label: t("botsList.market.futures") },
      ])}
      {group("mode", t("botsList.filter.mode"), [
        { value: "paper", label: t("states.paper") },
        { value: "live", label: t("states.live") },
      ])}
      {group(
        "exchange",
        t("botsList.filter.exchange"),
        exchanges.map((id) => ({ value: id, label: exchangeName(id) })),
        exchanges.length > 0,
      )}
      {retiredCount > 0 ? (
        <label className="oe-check">
          <input
            type="checkbox"
            checked={hideRetired}
            onChange={(e) => {
              setHideRetired(e.target.checked);
              writeStored(HIDE_RETIRED_KEY, e.target.checked ? "1" : null);
            }}
          />
          {t("botsList.hideRetired", { count: retiredCount })}
        </label>
      ) : null}
      {filtered ? (
        <Button size="sm" variant="secondary" onClick={() => navigate("/bots", true)}>
          {t("botsList.clearFilters")}
        </Button>
      ) : null}
    </div>
  );

  const onSort = (id: string) => {
    const next = nextSort(sort, id as SortKey);
    setSort(next);
    writeStored(SORT_STORAGE_KEY, next ? JSON.stringify(next) : null);
  };
  const toggle = (id: string) => {
    const next = new Set(selected);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    setSelected(next);
  };

  const signalTable = (rows: SignalBotRow[], label: string) => {
    const budgetOnly = rows.length > 0 && rows.every((r) => r.type !== "signal");
    const cols: Column<SignalBotRow>[] = [
      {
        id: "select",
        header: "",
        keep: true,
        cell: (r) => (
          <input type="checkbox" aria-label={t("botsList.selectRow", { name: rowDisplayName(r) })} checked={selected.has(r.id)} onChange={() => toggle(r.id)} />
        ),
      },
      {
        id: "name",
        header: t("botsList.col.name"),
        keep: true,
        cell: (r) => (
          <span className="oe-botname">
            <Link to={botPath(r.id)}>{rowDisplayName(r)}</Link> {r.live ? <LiveChip /> : r.config ? <PaperChip /> : null}
          </span>
        ),
      },
      { id: "type", header: t("botsList.col.type"), priority: 3, cell: (r) => t(TYPE_KEYS[r.type]) },
      { id: "market", header: t("botsList.col.market"), priority: 2, cell: (r) => t(`botsList.market.${r.market}`) },
      { id: "exchange", header: t("botsList.col.exchange"), priority: 3, cell: (r) => (r.exchangeId ? exchangeName(r.exchangeId) : "—") },
      {
        id: "pairs",
        header: t("botsList.col.pairs"),
        priority: 3,
        cell: (r) => (!r.config ? "—" : r.symbols.length === 0 ? t("botsList.allPairs") : r.symbols.join(", ")),
      },
      {
        id: "state",
        header: t("botsList.col.state"),
        keep: true,
        cell: (r) => {
          const p = signalPill(r);
          return <StatusPill status={p.status} label={t(p.labelKey)} title={p.tipKey ? t(p.tipKey) : undefined} />;
        },
      },
      { id: "openPositions", header: t("botsList.col.openPositions"), numeric: true, sortable: true, priority: 2, cell: (r) => formatNumber(r.openPositions) },
      ...pnlColumns<SignalBotRow>(t, (r) => (r.config ? signalKindPnl(desk.status, r.kind, pnl.byBot) : null)),
      {
        id: "capital",
        header: budgetOnly ? t("botsList.col.budget") : t("botsList.col.capital"),
        numeric: true,
        sortable: true,
        priority: 2,
        cell: (r) => formatUsdt(r.capital),
      },
      { id: "maxPositions", header: t("botsList.col.maxPositions"), numeric: true, sortable: true, priority: 3, cell: (r) => formatNumber(r.maxPositions) },
    ];
    if (budgetOnly)
      cols.push({
        id: "maxSize",
        header: rows.every((r) => r.type === "pine") ? t("botsList.col.sizePerEntry") : t("botsList.col.maxSizePerAlert"),
        detailOnly: true,
        cell: (r) => formatUsdt(r.maxSizeUsdt),
      });
    return (
      <DataTable
        label={label}
        columns={cols}
        rows={rows}
        rowKey={(r) => r.id}
        sort={sort ? { id: sort.key, dir: sort.dir } : undefined}
        onSort={onSort}
        isSelected={(r) => selected.has(r.id)}
        rowNote={(r) => (controlMessage(r.id) ? <ControlMessageLine id={r.id} /> : null)}
        rowTone={(r) => (controlMessage(r.id)?.tone === "error" ? "danger" : undefined)}
        actions={(r) => <SignalControlBar row={r} env={env} storeBusy={desk.busy} size="xs" pill={false} />}
      />
    );
  };

  const strategyTable = (rows: StrategyBotView[]) => <StrategyBotsTable rows={rows} controls={strategyControls} showType liveViews={liveViews} />;

  const retiredRows = shownSignal.filter((r) => r.type === "signal");
  const tvRows = shownSignal.filter((r) => r.type === "tradingview");
  const pineRows = shownSignal.filter((r) => r.type === "pine");
  const allShownSelected = shownSignal.length > 0 && shownSignal.every((r) => selected.has(r.id));

  let main;
  if (!desk.loaded) {
    main = <DataTable label={t("nav.allBots")} columns={[{ id: "name", header: t("botsList.col.name"), cell: () => null }]} rows={[]} rowKey={() => ""} loading />;
  } else if (shownSignal.length === 0 && shownStrategy.length === 0 && strategy.loadError !== null && strategy.bots === null) {
    // The strategy bots could not be read: say so rather than "no bots".
    main = <EmptyState tone="error" title={strategy.loadError} />;
  } else if (shownSignal.length === 0 && shownStrategy.length === 0) {
    main = filtered ? (
      <EmptyState
        title={t("botsList.noMatch")}
        actions={
          <Button size="sm" onClick={() => navigate("/bots", true)}>
            {t("botsList.clearFilters")}
          </Button>
        }
      />
    ) : (
      <EmptyState
        title={t("botsList.none")}
        actions={
          <>
            <Button size="sm" onClick={() => navigate("/bots/new")}>
              {t("nav.newBot")}
            </Button>
            <Button size="sm" variant="secondary" onClick={() => navigate("/presets")}>
              {t("botsList.browsePresets")}
            </Button>
          </>
        }
      />
    );
  } else {
    const selectAll = (
      <label className="oe-check">
        <input type="checkbox" checked={allShownSelected} onChange={() => setSelected(allShownSelected ? new Set() : new Set(shownSignal.map((r) => r.id)))} />
        {t("botsList.selectAll")}
      </label>
    );
    main = (
      <>
        {selectedRows.length > 0 ? (
          <div className="oe-selectionbar" role="toolbar" aria-label={t("botsList.selected", { count: selectedRows.length })}>
            <span>{t("botsList.selected", { count: selectedRows.length })}</span>
            <Button
              size="sm"
              variant="secondary"
              disabled={desk.busy || bulk.running === 0}
              disabledReason={t("botsList.bulk.noneRunning")}
              onClick={async () => {
                const list = selectedRows.filter((r) => r.running);
                setSelected(new Set());
                for (const r of list) await signalStop(r, env);
              }}
            >
              {t("botsList.bulk.stop", { count: bulk.running })}
            </Button>
            <Button
              size="sm"
              variant="danger"
              disabled={desk.busy || bulk.deletable === 0}
              disabledReason={t("botsList.bulk.noneDeletable")}
              onClick={async () => {
                const list = selectedRows.filter((r) => r.deleteBlockKey === null);
                setSelected(new Set());
                for (const r of list) await signalDelete(r, env);
              }}
            >
              {bulk.live > 0 ? t("botsList.bulk.deleteLive", { count: bulk.deletable, live: bulk.live }) : t("botsList.bulk.delete", { count: bulk.deletable })}
            </Button>
          </div>
        ) : null}
        {retiredRows.length > 0 ? (
          <SectionHeader className="oe-botsection" title={t("botsList.section.signal")} count={retiredRows.length} aside={selectAll}>
            <p className="oe-muted">{t("botsList.retiredOn")}</p>
            {signalTable(retiredRows, t("botsList.section.signal"))}
          </SectionHeader>
        ) : null}
        {tvRows.length > 0 ? (
          <SectionHeader className="oe-botsection" title={t("botsList.type.tradingview")} count={tvRows.length} aside={retiredRows.length === 0 ? selectAll : undefined}>
            {signalTable(tvRows, t("botsList.type.tradingview"))}
          </SectionHeader>
        ) : null}
        {pineRows.length > 0 ? (
          <SectionHeader className="oe-botsection" title={t("botsList.type.pine")} count={pineRows.length} aside={retiredRows.length === 0 && tvRows.length === 0 ? selectAll : undefined}>
            {signalTable(pineRows, t("botsList.type.pine"))}
          </SectionHeader>
        ) : null}
        {shownStrategy.length > 0 ? (
          <SectionHeader className="oe-botsection" title={t("botsList.section.strategy")} count={shownStrategy.length}>
            {strategyTable(shownStrategy)}
          </SectionHeader>
        ) : null}
      </>
    );
  }

  return (
    <PageFrame
      title={t("nav.allBots")}
      crumbs={[{ label: t("nav.groups.bots") }]}
      primary={
        <Button size="sm" onClick={() => navigate("/bots/new")}>
          {t("nav.newBot")}
        </Button>
      }
      left={left}
      leftLabel={t("nav.filters")}
      right={<BotsFacts rows={allRows} bots={bots} views={views} />}
    >
      <BotsAtAGlance
        scope="all"
        loaded={desk.loaded}
        status={desk.status}
        rows={allRows}
        strategyBots={strategy.bots ? bots : null}
        liveViews={liveViews}
        byBot={pnl.byBot}
      />
      {strategy.loadError !== null && (shownSignal.length > 0 || shownStrategy.length > 0) ? (
        <div className="oe-banner" data-tone="danger" role="alert">
          {strategy.loadError}
        </div>
      ) : null}
      {main}
      {arming.dialog}
      {strategyControls.dialog}
    </PageFrame>
  );
}

/** The right pane: one facts panel per type with rows, then what needs attention. */
function BotsFacts({ rows, bots, views }: { rows: SignalBotRow[]; bots: StrategyBotView[]; views: Map<string, import("../../data/strategy/types").LiveView> }) {
  const { t } = useTranslation();
  const panels = [];
  const configured = rows.filter((r) => r.config);
  for (const type of ["signal", "tradingview", "pine"] as const) {
    const list = configured.filter((r) => r.type === type);
    if (list.length === 0) continue;
    const money = list.filter((r) => !r.retired).reduce((s, r) => s + (r.capital ?? 0), 0);
    panels.push(
      <Panel key={type} title={t(TYPE_KEYS[type])}>
        <FactsList
          rows={[
            { label: t("botsList.facts.bots"), value: formatNumber(list.length) },
            { label: t("botsList.facts.running"), value: formatNumber(list.filter((r) => r.running).length) },
            { label: t("botsList.facts.openPositions"), value: formatNumber(list.reduce((s, r) => s + r.openPositions, 0)) },
            { label: type === "signal" ? t("botsList.facts.capital") : t("botsList.facts.budget"), value: formatUsdt(money) },
          ]}
        />
      </Panel>,
    );
  }
  for (const kind of ["dca", "grid"] as const) {
    const list = bots.filter((b) => b.kind === kind);
    if (list.length === 0) continue;
    const budget = list.reduce((s, b) => s + (typeof b.budget === "number" && Number.isFinite(b.budget) ? b.budget : 0), 0);
    panels.push(
      <Panel key={kind} title={t(TYPE_KEYS[kind])}>
        <FactsList
          rows={[
            { label: t("botsList.facts.bots"), value: formatNumber(list.length) },
            { label: t("botsList.facts.running"), value: formatNumber(list.filter((b) => strategyListState(b, views.get(b.id)) === "running").length) },
            { label: t("botsList.facts.openCycles"), value: formatNumber(list.filter((b) => b.openCycle).length) },
            { label: t("botsList.facts.budgetTotal"), value: formatUsdt(budget) },
          ]}
        />
      </Panel>,
    );
  }
  const attention = [
    ...rows.filter((r) => signalListState(r) === "stoppedByKillSwitch").map((r) => ({ id: r.id, name: rowDisplayName(r), state: LIST_STATE_KEYS.stoppedByKillSwitch })),
    ...bots
      .filter((b) => b.runState === "dead" || b.runState === "paused")
      .map((b) => ({ id: b.id, name: b.name, state: b.runState === "dead" ? LIST_STATE_KEYS.ended : LIST_STATE_KEYS.paused })),
  ];
  return (
    <>
      <TrendFormBanner long={false} short={false} />
      {panels}
      <Panel title={t("botsList.attention")}>
        {attention.length === 0 ? (
          <p className="oe-muted">{t("botsList.attentionNone")}</p>
        ) : (
          <ul className="oe-linklist">
            {attention.map((a) => (
              <li key={a.id}>
                <Link to={botPath(a.id)}>{a.name}</Link> <span className="oe-muted">{t(a.state)}</span>
              </li>
            ))}
          </ul>
        )}
      </Panel>
    </>
  );
}
