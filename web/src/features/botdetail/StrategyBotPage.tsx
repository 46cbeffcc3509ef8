// The page of one DCA or grid bot: its facts and state, the banners that need
// the user, and the tabs of its cycles, orders, fills, real fills, settings
// and notes.
import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { EquityChart } from "../../ui/EquityChart";
import { CrashReplayPanel, StrategyForm, failureText, type FormConfig } from "../strategyform";
import { rawErrorText, strategyErrorText } from "../../bridge/errors";
import { hasKey, t as tr } from "../../i18n";
import { presetNameOf } from "../presets";
import { DASH, formatClockTime, formatNumber, formatPercent, formatPrice, formatSignedPercent, formatSignedUsdt, formatUsdt, toneOf } from "../../lib/format";
import { Link, useQueryParam } from "../../router/hooks";
import { navigate } from "../../router/router";
import { Button } from "../../ui/Button";
import { StatusPill } from "../../ui/Chip";
import { MetricGrid, MetricTile, SectionHeader } from "../../ui/controls/basic";
import { TabStrip } from "../../ui/controls/TabStrip";
import { PageFrame } from "../../ui/PageFrame";
import { FactsList, Panel, type FactRow } from "../../ui/Panel";
import { useNow } from "../../ui/useNow";
import type { StatusName } from "../../lib/status";
import { ControlMessageLine, runExclusive, setControlMessage, useControlVersion } from "../bots";
import { fixLink, refusalCode } from "../../data/bots/rows";
import { StrategyControlBar, StrategyLivePanel, useStrategyControls } from "../live";
import * as api from "../../data/strategy/api";
import { StrategyRiskPanel } from "../strategy";
import { latestClosedCycle, cycleLine, reasonText, rowMeta, netToShow } from "../../data/strategy/cycles";
import type { LiveView, StrategyBotView } from "../../data/strategy/types";
import { useDeskContext } from "../../data/workspace/context";
import { BotNotFound } from "./BotNotFound";
import { tabFrom } from "./route";
import { appliedStopText, applyStopRefusal, lacksStop, offeredTabs, paperBelowLiveText, STRATEGY_TABS, strategyNoteText, viewIsActive, type StrategyTab } from "./strategy";
import { StrategyLiveReport } from "./StrategyLiveReport";
import { CyclesTable, FillsTable, NotesTable, OrdersTable } from "./StrategyTables";
import type { BotTails, DetailView, StrategyStats } from "./strategyTypes";
import { strategyStateText } from "./stateText";
import { useStrategyDetail, type StrategyDetailData } from "./useStrategyDetail";
import { durationText as tableDuration } from "../strategylist";

const usdt = (v: number | null | undefined) => formatUsdt(v ?? Number.NaN);
const durationText = (t: (k: string, o?: Record<string, unknown>) => string, ms: number | null | undefined) =>
  typeof ms !== "number" || !Number.isFinite(ms) || ms <= 0 ? t("botDetail.duration.none") : tableDuration(t, ms, "botDetail.duration");

function Facts({ bot, detail }: { bot: StrategyBotView & Partial<DetailView>; detail: StrategyDetailData["detail"] }) {
  const { t } = useTranslation();
  const now = useNow(30_000);
  const c = detail?.config;
  const v = (detail?.view ?? bot) as Partial<DetailView>;
  const market = c?.market ?? v.market;
  const leverage = c?.leverage ?? v.leverage;
  const rows: FactRow[] = [
    { label: t("botsList.col.type"), value: t(`botsList.type.${bot.kind}`) },
    { label: t("botsList.col.market"), value: market === "spot" || market === "futures" ? t(`botsList.market.${market}`) : (market ?? DASH) },
    { label: t("table.symbol"), value: bot.symbol },
    { label: t("botDetail.direction"), value: sideText(t, c?.side ?? v.side) },
  ];
  if (market === "futures") rows.push({ label: t("table.leverage"), value: typeof leverage === "number" ? `${formatNumber(leverage, { maximumFractionDigits: 2 })}x` : DASH });
  rows.push(
    { label: t("botsList.col.budget"), value: usdt(c?.budget ?? v.budget) },
    { label: t("botDetail.priceSource"), value: "Binance" },
    { label: t("botDetail.preset"), value: (c?.presetId ?? v.presetId) ? presetNameOf((c?.presetId ?? v.presetId) as string, t) : DASH },
    { label: t("botDetail.breaker"), value: c ? t(c.portfolioBreaker ? "botDetail.longHoldOn" : "botDetail.longHoldOff") : DASH },
    { label: t("botDetail.created"), value: formatClockTime(bot.createdAt, now) },
    { label: t("botDetail.lastPrice"), value: typeof v.markPrice === "number" ? formatPrice(v.markPrice) : t("botDetail.noPrice") },
    { label: t("botDetail.priceTime"), value: typeof v.markTs === "number" && v.markTs > 0 ? formatClockTime(v.markTs, now) : DASH },
  );
  return (
    <Panel title={t("botDetail.facts")}>
      <FactsList rows={rows} />
    </Panel>
  );
}

function sideText(t: (k: string) => string, side: string | undefined): string {
  if (side === "long" || side === "short") return t(`signalDesk.direction.${side}`);
  if (side === "neutral") return t("botDetail.neutral");
  return side ?? DASH;
}

function waitingText(t: (k: string, o?: Record<string, unknown>) => string, w: DetailView["waiting"], now: number): string | null {
  if (!w) return null;
  const time = formatClockTime(w.atMs, now);
  if (w.reason === "nextBar") return t("botDetail.waiting.nextBar", { time });
  if (w.reason === "cooldown") return t("botDetail.waiting.cooldown", { time });
  if (w.reason === "priceCross" && typeof w.price === "number")
    return t(w.direction === "down" ? "botDetail.waiting.priceDown" : "botDetail.waiting.priceUp", { price: formatPrice(w.price), time });
  return null;
}

function StatePanel({ bot, view, liveNow, pill }: { bot: DetailView; view: LiveView | null; liveNow: boolean; pill: { status: StatusName; labelKey: string; tipKey?: string } }) {
  const { t } = useTranslation();
  const { strategy } = useDeskContext();
  const now = useNow(30_000);
  const dead = bot.runState === "dead";
  const latest = latestClosedCycle(bot.id, view, liveNow, strategy.pnl?.recent ?? []);
  const rows: FactRow[] = [
    {
      label: t("botDetail.newCycles"),
      value: bot.acceptingNewCycles && !dead
        ? bot.heldBy
          ? hasKey(`strategy.notes.${bot.heldBy}`) || hasKey(`strategy.errors.${bot.heldBy}`)
            ? strategyNoteText(t, { key: bot.heldBy, detail: "", atMs: 0 })
            : t("botDetail.held")
          : t("botDetail.allowed")
        : t("botDetail.held"),
    },
    { label: t("botDetail.openCycle"), value: bot.openCycle ? `#${bot.openCycle.seq}` : DASH },
  ];
  if (latest) {
    const net = netToShow(latest.facts, latest.real);
    rows.push({
      label: t("botDetail.lastClosed"),
      value: (
        <>
          {cycleLine(t, latest.facts, latest.real)}
          <br />
          <span className="oe-muted">{rowMeta(t, latest.facts, now)}</span>
        </>
      ),
      tone: net === null ? undefined : toneOf(net),
    });
  }
  const waiting = waitingText(t, bot.waiting, now);
  if (waiting) rows.push({ label: t("botDetail.waitingFor"), value: waiting });
  rows.push({ label: t("botDetail.lastNote"), value: bot.lastNote ? strategyNoteText(t, bot.lastNote, { liveNow, view }, now) : DASH });
  return (
    <Panel title={t("botDetail.state")} aside={<StatusPill status={pill.status} label={t(pill.labelKey)} title={pill.tipKey ? t(pill.tipKey) : undefined} />}>
      {bot.openCycle && !bot.acceptingNewCycles && !dead ? <p>{t("botDetail.stillManaged", { seq: bot.openCycle.seq })}</p> : null}
      <FactsList rows={rows} />
    </Panel>
  );
}

function StopPauseBanner({ bot, needsArm, onResume }: { bot: DetailView; needsArm: boolean; onResume: () => void }) {
  const { t } = useTranslation();
  const now = useNow(30_000);
  const p = bot.stopPause;
  if (bot.runState !== "stopped" || !p) return null;
  const values = {
    exit: reasonText(t, p.exit) ?? DASH,
    seq: p.seq,
    price: typeof p.price === "number" ? formatPrice(p.price) : DASH,
    time: formatClockTime(p.atMs, now),
    pnl: typeof p.pnlQuote === "number" ? formatSignedUsdt(p.pnlQuote) : t("botDetail.stopPause.pending"),
  };
  return (
    <div className="oe-banner" data-tone="warn" role="status">
      <span>{t(typeof p.price === "number" ? "strategy.stopPause.banner" : "strategy.stopPause.bannerNoPrice", values)}</span>{" "}
      <Button size="sm" variant={needsArm ? "danger" : "primary"} onClick={onResume}>
        {t(needsArm ? "botDetail.stopPause.armAndResume" : "botDetail.stopPause.resume")}
      </Button>
    </div>
  );
}

/** A bot that was running when the app closed and was refused its resume at start: why, where to mend it, and that it waits for Start. */
function ResumeRefusedBanner({ bot }: { bot: DetailView }) {
  const { t } = useTranslation();
  const note = bot.lastNote;
  if (bot.runState !== "stopped" || note?.key !== "resumeRefused") return null;
  // The note holds the refusal at start with its figures; the view names the
  // one that holds now, which wins when another has taken its place.
  const noted = typeof note.detail === "string" ? note.detail : "";
  const now = typeof bot.pauseReason === "string" ? bot.pauseReason : "";
  const detail = now && refusalCode(now) !== refusalCode(noted) ? now : noted;
  const fix = detail ? fixLink(refusalCode(detail), `/bots/${bot.id}`) : null;
  return (
    <div className="oe-banner" data-tone="warn" role="status">
      <span>{t("botDetail.resumeRefused.banner", { reason: detail ? strategyErrorText(detail) : DASH })}</span>
      {fix ? (
        <>
          {" "}
          <Link to={fix.to}>{t(fix.labelKey)}</Link>
        </>
      ) : null}
    </div>
  );
}

function NoStopBanner({ bot, onApplied }: { bot: DetailView; onApplied: () => Promise<void> }) {
  const { t } = useTranslation();
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const apply = () =>
    runExclusive(bot.id, async () => {
      setBusy(true);
      setError(null);
      try {
        const r = await api.strategyApplyStop(bot.id);
        setControlMessage(bot.id, { tone: "ok", text: () => appliedStopText(tr, r) });
        await onApplied();
      } catch (err) {
        setError(applyStopRefusal(t, rawErrorText(err, "botUnknown")));
      } finally {
        setBusy(false);
      }
    });
  return (
    <div className="oe-banner" data-tone="warn" role="status">
      <span>{t("botDetail.noStop.text")}</span>{" "}
      <Button size="sm" variant="secondary" disabled={busy} onClick={() => void apply()}>
        {t("botDetail.noStop.use")}
      </Button>
      {error ? (
        <span role="alert" data-tone="error">
          {" "}
          {error}
        </span>
      ) : null}
    </div>
  );
}

function Overview({ bot, data, live }: { bot: DetailView; data: StrategyDetailData; live: boolean }) {
  const { t } = useTranslation();
  const now = useNow(30_000);
  const budget = data.detail?.config.budget ?? bot.budget ?? Number.NaN;
  const equity = bot.equity ?? Number.NaN;
  const total = equity - budget;
  const tails: BotTails | null | undefined = data.tails === null ? undefined : (data.tails.get(bot.id) ?? null);
  const pctOf = (v: number) => (budget > 0 ? (v / budget) * 100 : Number.NaN);
  const est = (key: string) => t(live ? `${key}Live` : key);
  const oc = bot.openCycle;
  const eq = data.equity;
  return (
    <>
      <MetricGrid label={t("botDetail.overview")}>
        <MetricTile
          label={est("botDetail.tile.total")}
          value={formatSignedPercent(pctOf(total))}
          tone={toneOf(total)}
          note={formatSignedUsdt(total)}
          info={live ? `${t("botDetail.tile.totalTip")} ${t("botDetail.tile.liveTip")}` : t("botDetail.tile.totalTip")}
        />
        <MetricTile
          label={t("botDetail.tile.liveCosts")}
          value={tails === undefined ? null : tails ? formatSignedPercent(pctOf(tails.totalAtLiveCostsQuote)) : DASH}
          tone={tails ? toneOf(tails.totalAtLiveCostsQuote) : undefined}
          note={tails ? formatSignedUsdt(tails.totalAtLiveCostsQuote) : undefined}
          info={tails ? t("botDetail.tile.liveCostsTip", { gap: formatSignedUsdt(tails.liveCostGapQuote) }) : undefined}
        />
        <MetricTile
          label={est("botDetail.tile.realized")}
          value={formatSignedPercent(bot.realizedPct)}
          tone={toneOf(bot.realizedQuote)}
          note={formatSignedUsdt(bot.realizedQuote)}
        />
        <MetricTile
          label={est("botDetail.tile.thisCycle")}
          value={formatSignedPercent(bot.mtmPct)}
          tone={oc ? toneOf(oc.unrealizedQuote) : undefined}
          note={oc ? formatSignedUsdt(oc.unrealizedQuote) : t("botDetail.tile.noOpenCycle")}
        />
        <MetricTile
          label={t("botDetail.tile.drawdown")}
          value={formatSignedPercent(bot.drawdownPct)}
          note={t("botDetail.tile.max", { value: formatSignedPercent(bot.maxDrawdownPct) })}
        />
        <MetricTile label={t("botDetail.tile.cycles")} value={formatNumber(bot.cyclesDone ?? null)} />
        <MetricTile
          label={t("botDetail.tile.inPosition")}
          value={formatPercent((bot.utilisationInPosition ?? Number.NaN) * 100, 1)}
          note={t("botDetail.tile.reserved", { value: formatPercent((bot.utilisationCommitted ?? Number.NaN) * 100, 1) })}
        />
      </MetricGrid>
      <SectionHeader title={t("botDetail.equity")} level={3}>
        {eq === null ? (
          <p role="status">{t("workspace.loading")}</p>
        ) : eq.length < 2 ? (
          <p className="oe-muted">{t("botDetail.noEquity")}</p>
        ) : (
          <>
            <EquityChart rows={eq} budget={budget} label={t("botDetail.equity")} drawKey={bot.id} />
            <p className="oe-muted">
              {formatClockTime(eq[0].ts, now)} – {formatClockTime(eq[eq.length - 1].ts, now)} · {t("botDetail.budgetLine", { value: usdt(budget) })}
            </p>
          </>
        )}
      </SectionHeader>
      {oc ? <OpenCyclePanel bot={bot} /> : null}
      <ClosedCyclesPanel bot={bot} stats={data.stats} tails={tails} />
    </>
  );
}

function OpenCyclePanel({ bot }: { bot: DetailView }) {
  const { t } = useTranslation();
  const now = useNow(30_000);
  const oc = bot.openCycle!;
  const rows: FactRow[] = [
    { label: t("strategy.detail.opened"), value: formatClockTime(oc.openedAt, now) },
    { label: t("botDetail.cycle.startPrice"), value: formatPrice(oc.anchorPrice) },
    { label: t("strategy.preview.avgEntry"), value: formatPrice(oc.avgEntry) },
    { label: t("botDetail.cycle.position"), value: formatNumber(oc.signedQty, { maximumSignificantDigits: 6, signDisplay: "exceptZero" }) },
    { label: t("table.notional"), value: usdt(oc.notional) },
    { label: t("botDetail.cycle.margin"), value: usdt(oc.margin) },
    { label: t("botDetail.cycle.reserved"), value: usdt(oc.reserved) },
    { label: t("strategy.live.unrealized"), value: formatSignedUsdt(oc.unrealizedQuote), tone: toneOf(oc.unrealizedQuote) },
    { label: t("botDetail.fees"), value: usdt(oc.feesQuote) },
    oc.fundingUnknown
      ? { label: t("botDetail.funding"), value: `${usdt(oc.fundingQuote)} · ${t("botDetail.fundingUnknown")}`, tone: "warn" }
      : { label: t("botDetail.funding"), value: usdt(oc.fundingQuote) },
  ];
  if (typeof oc.soFilled === "number") rows.push({ label: t("botDetail.cycle.soFilled"), value: formatNumber(oc.soFilled) });
  else if (typeof oc.gridClosingFills === "number") rows.push({ label: t("botDetail.cycle.closingFills"), value: formatNumber(oc.gridClosingFills) });
  rows.push(
    typeof oc.liqPrice === "number"
      ? { label: t("botDetail.cycle.liq"), value: formatPrice(oc.liqPrice), tone: "warn" }
      : { label: t("botDetail.cycle.liq"), value: t("botDetail.cycle.noLiq", { leverage: formatNumber(bot.leverage ?? 1, { maximumFractionDigits: 2 }) }) },
    { label: t("botDetail.maxAdverse"), value: formatSignedPercent(oc.maxAdversePct) },
  );
  if (oc.outOfRange) rows.push({ label: t("botDetail.state"), value: t("botDetail.cycle.outOfRange"), tone: "warn" });
  return (
    <Panel title={t("botDetail.cycle.openTitle", { seq: oc.seq })}>
      <FactsList rows={rows} />
    </Panel>
  );
}

function ClosedCyclesPanel({ bot, stats, tails }: { bot: DetailView; stats: StrategyStats | null; tails: BotTails | null | undefined }) {
  const { t } = useTranslation();
  // A grown cycle count that the statistics do not show yet still loads.
  const stale = stats !== null && stats.cycles === 0 && (bot.cyclesDone ?? 0) > 0;
  let body: ReactNode;
  if (stats === null || stale) body = <p role="status">{t("workspace.loading")}</p>;
  else if (stats.cycles === 0) body = <p className="oe-muted">{t("botDetail.closed.none")}</p>;
  else {
    const p3 = (v: number | null | undefined) => formatSignedPercent(v ?? Number.NaN, 3);
    const rows: FactRow[] = [{ label: t("botDetail.closed.winRate"), value: formatPercent((stats.winRate ?? Number.NaN) * 100, 1) }];
    if (tails) {
      rows.push(
        { label: t("botDetail.closed.worstAdverse"), value: formatSignedPercent(tails.worstAdversePct), info: t("botDetail.closed.worstAdverseTip"), tone: tails.worstAdversePct < 0 ? "down" : undefined },
        { label: t("botDetail.closed.liquidations"), value: formatNumber(tails.liquidations), tone: tails.liquidations > 0 ? "down" : undefined },
        { label: t("botDetail.closed.longest"), value: durationText(t, tails.longestCycleMs) },
        {
          label: t("botDetail.closed.openFor"),
          value: typeof tails.openSince === "number" && tails.openSince > 0 ? durationText(t, Date.now() - tails.openSince) : t("botDetail.duration.none"),
        },
      );
    }
    rows.push(
      { label: t("botDetail.closed.mean"), value: p3(stats.meanCycleReturnPct) },
      { label: t("botDetail.closed.median"), value: p3(stats.medianCycleReturnPct) },
      { label: t("botDetail.closed.perDay"), value: p3(stats.returnPerDayOfCapitalPct) },
      { label: t("botDetail.closed.fees"), value: formatPercent(stats.feesPctOfBudget ?? Number.NaN, 3) },
      { label: t("botDetail.closed.funding"), value: formatPercent(stats.fundingPctOfBudget ?? Number.NaN, 3) },
    );
    if (typeof stats.safetyOrdersFilledMean === "number")
      rows.push({ label: t("botDetail.closed.soPerCycle"), value: formatNumber(stats.safetyOrdersFilledMean, { maximumFractionDigits: 2 }) });
    if (typeof stats.gridClosingFillsPerCycle === "number")
      rows.push({ label: t("botDetail.closed.fillsPerCycle"), value: formatNumber(stats.gridClosingFillsPerCycle, { maximumFractionDigits: 2 }) });
    for (const [reason, count] of Object.entries(stats.exits ?? {}))
      rows.push({ label: t("botDetail.closed.exits", { reason: reasonText(t, reason) ?? reason }), value: formatNumber(count) });
    body = <FactsList rows={rows} />;
  }
  return (
    <Panel title={t("botDetail.closed.title")} aside={stats && !stale ? t("botDetail.closed.n", { n: stats.cycles }) : undefined}>
      {body}
    </Panel>
  );
}

function Settings({ live, bot, data, onSaved }: { live: boolean; bot: StrategyBotView; data: StrategyDetailData; onSaved: () => Promise<void> }) {
  const { t } = useTranslation();
  if (live)
    return (
      <div className="oe-banner" data-tone="danger" role="status">
        {t("botDetail.settingsLive")}
      </div>
    );
  const config = data.detail?.config as FormConfig | undefined;
  if (!config) return <p role="status">{t("workspace.loading")}</p>;
  const save = async (next: FormConfig): Promise<string | null> => {
    try {
      await api.strategyUpdate(bot.id, next);
    } catch (err) {
      return failureText(t, rawErrorText(err, "botUnknown"));
    }
    await onSaved();
    return null;
  };
  return <StrategyForm key={bot.id} kind={bot.kind} initial={config} bot={bot} onSubmit={save} />;
}

export function StrategyBotPage({ botId }: { botId: string }) {
  const { t } = useTranslation();
  const { strategy, liveViews } = useDeskContext();
  const controls = useStrategyControls();
  useControlVersion();
  const [tabParam, setTab] = useQueryParam("tab");
  const [err, setErr] = useQueryParam("err");
  const tab = tabFrom<StrategyTab>(tabParam, STRATEGY_TABS);
  const listed = strategy.bots?.find((b) => b.id === botId) as (StrategyBotView & Partial<DetailView>) | undefined;
  const liveView = liveViews?.find((v) => v.botId === botId) ?? null;
  const liveNow = viewIsActive(liveView);
  const data = useStrategyDetail(botId, tab, typeof listed?.cyclesDone === "number" ? listed.cyclesDone : undefined, liveNow);
  if (strategy.bots === null && !strategy.loadError)
    return (
      <PageFrame title={t("page.botDetail")} single>
        <p role="status">{t("workspace.loading")}</p>
      </PageFrame>
    );
  if (!listed)
    return (
      <>
        {strategy.loadError ? (
          <div className="oe-banner" data-tone="danger" role="alert">
            {strategy.loadError}
          </div>
        ) : null}
        <BotNotFound botId={botId} />
      </>
    );
  // The detail's view is the fresher one once it is in.
  const bot = { ...listed, ...(data.detail?.view ?? {}) } as DetailView;
  const needsArm = !!liveView && liveView.enabled && !liveView.armed && !liveView.halted;
  const offered = offeredTabs(liveView);
  const tabs = offered.map((id) => ({ id, label: t(`botDetail.tabs.${id}`) }));
  const dead = bot.runState === "dead";
  const config = data.detail?.config ?? null;
  const paperBelowLive = config && !liveNow ? paperBelowLiveText(t, data.floor, config.budget, config.symbol) : null;
  const resume = () => void controls.run(listed, "start");
  const refresh = async () => {
    await Promise.all([strategy.refresh(), data.reload()]);
  };
  const right = (
    <>
      <StatePanel bot={bot} view={liveView} liveNow={liveNow} pill={controls.pill(listed)} />
      <StrategyLivePanel bot={listed} config={config} />
      <StrategyRiskPanel strategy={strategy} />
      {!liveNow && config ? <CrashReplayPanel cfg={config as never} /> : null}
    </>
  );
  const kindList = bot.kind === "grid" ? { label: t("nav.gridBots"), to: "/bots/grid" } : { label: t("nav.dcaBots"), to: "/bots/dca" };
  return (
    <PageFrame
      title={bot.name}
      crumbs={[{ label: t("nav.groups.bots") }, kindList]}
      secondary={
        <Button size="sm" variant="secondary" onClick={() => navigate(`/bots/${bot.kind}/new?from=${encodeURIComponent(botId)}`)}>
          {t("botDetail.clone")}
        </Button>
      }
      left={<Facts bot={listed} detail={data.detail} />}
      leftLabel={t("botDetail.facts")}
      right={right}
    >
      <StrategyControlBar bot={listed} controls={controls} size="sm" />
      <ControlMessageLine id={botId} />
      {err ? (
        <div className="oe-banner" data-tone="danger" role="alert">
          {strategyErrorText(err)}{" "}
          <Button size="xs" variant="ghost" onClick={() => setErr(null)}>
            {t("botControl.dismiss")}
          </Button>
        </div>
      ) : null}
      {data.error ? (
        <div className="oe-banner" data-tone="danger" role="alert">
          {data.error}
        </div>
      ) : null}
      {dead ? (
        <div className="oe-banner" data-tone="danger" role="alert">
          {strategyStateText(t, bot)}
        </div>
      ) : null}
      <StopPauseBanner bot={bot} needsArm={needsArm} onResume={resume} />
      <ResumeRefusedBanner bot={bot} />
      {config && !dead && lacksStop(config) ? <NoStopBanner bot={bot} onApplied={refresh} /> : null}
      {paperBelowLive ? (
        <div className="oe-banner" data-tone="warn" role="status">
          {paperBelowLive}
        </div>
      ) : null}
      <TabStrip tabs={tabs} value={offered.includes(tab) ? tab : null} onChange={(v) => setTab(v === "overview" ? null : v)} label={t("botDetail.sections")}>
        {tab === "overview" ? (
          <Overview bot={bot} data={data} live={liveNow} />
        ) : tab === "cycles" ? (
          <CyclesTable rows={data.cycles} kind={bot.kind} />
        ) : tab === "orders" ? (
          <OrdersTable rows={data.orders} />
        ) : tab === "fills" ? (
          <FillsTable rows={data.fills} />
        ) : tab === "real" ? (
          <StrategyLiveReport botId={botId} />
        ) : tab === "settings" ? (
          <>
            <Settings live={liveNow} bot={listed} data={data} onSaved={refresh} />
            {liveNow ? <StrategyLivePanel bot={listed} config={config} /> : null}
          </>
        ) : (
          <NotesTable notes={strategy.notes} botId={botId} live={{ liveNow, view: liveView }} />
        )}
      </TabStrip>
      {controls.dialog}
    </PageFrame>
  );
}
