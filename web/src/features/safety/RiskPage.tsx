// Risk & safety: what is at risk now, portfolio stress and crash replay, the
// risk level with the user's daily loss limit, the open positions at their
// stops, the daily stop, the long hold, the LIVE gate and the emergency stops.
// Parts that need the strategy bots or the desk link show once those answer.
import { useEffect, useMemo, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { strategyErrorText, translateErrorCode } from "../../bridge/errors";
import * as gen from "../../bridge/commands.gen";
import { DASH, formatNumber, formatPrice, formatSigned, formatSignedUsdt, formatUsdt, toneOf, withPercent } from "../../lib/format";
import { Link, useRoute } from "../../router/hooks";
import { Button } from "../../ui/Button";
import { Chip, LiveChip, StatusPill } from "../../ui/Chip";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { DataTable } from "../../ui/controls/DataTable";
import { Meter, MetricGrid, MetricTile, SectionHeader } from "../../ui/controls/basic";
import { PageFrame } from "../../ui/PageFrame";
import { FactsList, Panel } from "../../ui/Panel";
import { usePoll } from "../../lib/poll";
import type { StatusName } from "../../lib/status";
import { LINK_PILL } from "../devices/linkState";
import { refusalText } from "../bots/refusal";
import { BOT_KINDS, type BotKind, type OpenPositionView } from "../bots/types";
import { DailyStopPanel, LongHoldPanel } from "../dashboard/panels";
import { exchangeName } from "../exchange/store";
import { isTestnetBuild, tradeKeyVenues } from "../live/rules";
import { LiveRowsBanner } from "../positions/PositionsPage";
import { booksPresent, worstLevel } from "../riskview/figures";
import { CrashReplay, PortfolioCard, PortfolioStress, type SectionFrame } from "../riskview/Sections";
import { StrategyRiskPanel } from "../strategy/RiskPanel";
import { acceptsCycles } from "../strategy/types";
import * as strategyApi from "../strategy/api";
import { useDeskContext, type DeskContextValue } from "../workspace/context";
import {
  atStopEntries,
  atStopOf,
  atStops,
  atStopsPctOfBalance,
  byAtStop,
  dailyRoom,
  liveBotCount,
  stopDistance,
  strategyBudget,
} from "./figures";
import { LevelChip, LevelTable, RiskSettingsPanel } from "./RiskSettings";

const KIND_ORDER: readonly BotKind[] = BOT_KINDS;
const runningOf = (ctx: DeskContextValue, k: BotKind) => ctx.desk.status[`${k}Running`] === true;

interface NavItem {
  id: string;
  status: ReactNode;
  attention?: boolean;
}

/** The risk-level panel of the right pane; other pages give it a link here. */
export function RiskLevelPanel({ link = false }: { link?: boolean }) {
  const { t } = useTranslation();
  const { risk, strategy } = useDeskContext();
  const s = risk.state;
  const sr = strategy.risk as Record<string, unknown> | null;
  return (
    <Panel title={t("safety.level.title")} aside={s ? <LevelChip level={s.limits.level} /> : undefined}>
      {s ? (
        <FactsList
          rows={[
            { label: t("safety.scope.leverageAll"), value: `${s.limits.maxLeverage}x` },
            { label: t("safety.scope.positionsPerBot"), value: formatNumber(s.limits.maxConcurrentPositions) },
            { label: t("safety.scope.dailyStopPositions"), value: withPercent(formatNumber(s.effectiveDailyLossPct)) },
            ...(sr
              ? [
                  { label: t("safety.scope.strategyBudget"), value: withPercent(formatNumber(sr.budgetCapPct as number)) },
                  { label: t("safety.scope.strategyBreaker"), value: withPercent(formatNumber(sr.portfolioDdPct as number)) },
                ]
              : []),
          ]}
        />
      ) : (
        <p role="status">{risk.error ?? t("workspace.loading")}</p>
      )}
      {link ? <Link to="/risk">{t("nav.risk")}</Link> : null}
    </Panel>
  );
}


/** The phone remote control; shown once the desk link answers. */
function RemotePanel() {
  const { t } = useTranslation();
  const [link, setLink] = useState<{ state: string; message?: string | null } | null>(null);
  usePoll(
    async (alive) => {
      try {
        const v = await gen.linkState();
        if (alive() && v && typeof v.state === "string") setLink(v);
      } catch {
        // Not answering: the panel stays away.
      }
    },
    10_000,
    "after",
  );
  if (!link) return null;
  return (
    <Panel title={t("safety.remote")}>
      <StatusPill status={(LINK_PILL as Record<string, StatusName>)[link.state] ?? "idle"} label={t(`link.state.${link.state}`, { defaultValue: link.state })} />
      {link.state === "stopped" && link.message ? <p className="oe-note" data-tone="error">{translateErrorCode(link.message)}</p> : null}
      <Link to="/settings?tab=devices">{t("settings.tabs.devices")}</Link>
    </Panel>
  );
}

function ExposurePanel() {
  const { t } = useTranslation();
  const { desk, risk } = useDeskContext();
  const open = desk.status.openPositions;
  const capital = open.reduce((s, p) => s + (Number.isFinite(p.capital) ? p.capital : 0), 0);
  const balance = risk.state?.balance ?? 0;
  const rows = KIND_ORDER.map((k) => {
    const list = open.filter((p) => p.botKind === k);
    return list.length
      ? { label: t(`bots.kind.${k}`), value: `${list.length} · ${formatUsdt(list.reduce((s, p) => s + p.capital, 0), 0)}` }
      : null;
  }).filter((r) => r !== null);
  return (
    <Panel title={t("safety.exposure")}>
      <FactsList
        rows={[
          ...rows,
          { label: t("table.openPositions"), value: formatNumber(open.length) },
          { label: t("dashboard.kpi.capitalInUse"), value: `${formatNumber(capital, { maximumFractionDigits: 2 })} USDT` },
          { label: t("safety.exposureOfBalance"), value: balance > 0 ? withPercent(formatNumber((capital / balance) * 100, { maximumFractionDigits: 1 })) : DASH },
        ]}
      />
    </Panel>
  );
}

function SummaryTiles() {
  const { t } = useTranslation();
  const { desk, risk, pnl, strategy } = useDeskContext();
  const st = desk.status;
  const stops = atStops(st);
  const balance = risk.state?.balance ?? 0;
  const has = stops.count > 0;
  const atPct = atStopsPctOfBalance(stops.sum, balance);
  const today = pnl.stats?.todayPnlQuote;
  const room = risk.state && typeof today === "number" ? dailyRoom(risk.state.balance, risk.state.effectiveDailyLossPct, today, has ? stops.sum : 0) : null;
  const tripped = st.killSwitchTripped;
  const sr = strategy.risk as Record<string, unknown> | null;
  const budget = sr ? strategyBudget(sr) : null;
  const tiles: ReactNode[] = [
    <MetricTile
      key="stops"
      label={t("safety.summary.atStops")}
      value={!desk.loaded ? null : has ? formatSignedUsdt(stops.sum) : DASH}
      tone={has ? toneOf(stops.sum) : undefined}
      note={
        !desk.loaded ? undefined : !has ? t("safety.summary.noPositions") : risk.state ? t("safety.summary.atStopsNote", { count: stops.count, pct: formatNumber(atPct ?? 0, { maximumFractionDigits: 1 }) }) : undefined
      }
    />,
    <MetricTile
      key="daily"
      label={t("safety.summary.dailyLeft")}
      value={!room ? null : tripped ? DASH : formatUsdt(room.left)}
      tone={room && (tripped || (has && room.wouldTrip)) ? "down" : undefined}
      note={
        room ? (
          <>
            <Meter fraction={room.limit > 0 ? room.used / room.limit : 0} label={t("safety.summary.dailyLeft")} />
            {tripped
              ? t("safety.summary.tripped")
              : !has
                ? t("safety.summary.ofLimit", { limit: formatUsdt(room.limit) })
                : room.wouldTrip
                  ? t("safety.summary.wouldTrip")
                  : t("safety.summary.roomForStops")}
          </>
        ) : undefined
      }
    />,
    <MetricTile
      key="capital"
      label={t("dashboard.kpi.capitalInUse")}
      value={desk.loaded ? formatUsdt(stops.capital) : null}
      note={desk.loaded && balance > 0 ? t("dashboard.ofBalance", { pct: formatNumber((stops.capital / balance) * 100, { minimumFractionDigits: 1, maximumFractionDigits: 1 }) }) : undefined}
    />,
  ];
  if (budget && sr) {
    tiles.push(
      <MetricTile
        key="budget"
        label={t("safety.summary.strategyBudget")}
        value={formatUsdt(budget.reserved)}
        note={
          budget.cap !== null ? (
            <>
              <Meter fraction={budget.cap > 0 ? budget.reserved / budget.cap : 0} label={t("safety.summary.strategyBudget")} />
              {t("safety.summary.budgetNote", { cap: formatUsdt(budget.cap), free: formatUsdt(budget.free) })}
            </>
          ) : undefined
        }
      />,
      <MetricTile
        key="breaker"
        label={t("safety.summary.breakerLeft")}
        value={sr.tripped ? DASH : formatUsdt(budget.breakerLeft)}
        tone={sr.tripped ? "down" : undefined}
        note={
          <>
            <Meter fraction={budget.breakerLimit ? (budget.breakerUsed ?? 0) / budget.breakerLimit : 0} label={t("safety.summary.breakerLeft")} />
            {sr.tripped ? t("strategy.notes.portfolioDdTripped") : t("safety.summary.breakerNote", { limit: formatUsdt(budget.breakerLimit), bots: formatNumber(sr.breakerBots as number) })}
          </>
        }
      />,
    );
  }
  return (
    <MetricGrid minTile={170} label={t("safety.summary.label")}>
      {tiles}
    </MetricGrid>
  );
}

function OpenRisk() {
  const { t } = useTranslation();
  const { desk } = useDeskContext();
  const st = desk.status;
  const entries = atStopEntries(st);
  const rows = byAtStop(st.openPositions, entries);
  const markOf = (p: OpenPositionView) => st.marks?.find((m) => m.botKind === p.botKind && m.signalId === p.signalId)?.price ?? null;
  const stopOf = (p: OpenPositionView) => entries.find((e) => e.botKind === p.botKind && e.signalId === p.signalId)?.stop ?? (p.sl > 0 ? p.sl : null);
  return (
    <DataTable<OpenPositionView>
      label={t("safety.section.open")}
      rows={desk.loaded ? rows : []}
      loading={!desk.loaded}
      rowKey={(p) => `${p.botKind}:${p.signalId}`}
      empty={t("safety.summary.noPositions")}
      columns={[
        { id: "bot", header: t("table.bot"), priority: 2, cell: (p) => t(`bots.kind.${p.botKind}`) },
        {
          id: "symbol",
          header: t("table.symbol"),
          keep: true,
          cell: (p) => (
            <span className="oe-cellchips">
              {p.direction === "short" ? "▼" : "▲"} {p.symbol}
              {p.live ? <LiveChip /> : null}
            </span>
          ),
        },
        {
          id: "stop",
          header: t("safety.open.stop"),
          numeric: true,
          cell: (p) => (
            <span className="oe-cellchips">
              {p.breakevenArmed ? <Chip tone="success">{t("safety.open.atEntry")}</Chip> : null}
              {formatPrice(stopOf(p))}
            </span>
          ),
        },
        {
          id: "distance",
          header: t("safety.open.distance"),
          headerTip: t("safety.open.distanceTip"),
          numeric: true,
          priority: 2,
          cell: (p) => {
            const d = stopDistance(p.direction, markOf(p), stopOf(p));
            return d === null ? DASH : withPercent(formatNumber(d, { maximumFractionDigits: 2 }));
          },
        },
        {
          id: "atStop",
          header: t("safety.open.atStop"),
          headerTip: t("safety.open.atStopTip"),
          numeric: true,
          keep: true,
          cell: (p) => formatSigned(atStopOf(entries, p)),
          tone: (p) => toneOf(atStopOf(entries, p)),
        },
        { id: "capital", header: t("table.capital"), numeric: true, priority: 3, cell: (p) => formatUsdt(p.capital) },
      ]}
    />
  );
}

function LiveGate() {
  const { t } = useTranslation();
  const ctx = useDeskContext();
  const { desk, vault, catalog, endpoints, liveViews, strategy } = ctx;
  const [error, setError] = useState<string | null>(null);
  const venues = tradeKeyVenues(vault.credentials);
  const mirrored = (liveViews ?? []).filter((v) => v.enabled);
  if (!desk.loaded) return <p role="status">{t("workspace.loading")}</p>;
  const liveKinds = KIND_ORDER.filter((k) => desk.status[k]?.mode === "live");
  return (
    <>
      <FactsList
        rows={[
          {
            label: t("safety.live.binanceKey"),
            value: venues.length ? venues.map((v) => exchangeName(catalog.exchanges, v)).join(", ") : <Link to="/settings?tab=keys">{t("safety.no")}</Link>,
            tone: venues.length ? undefined : "warn",
          },
          {
            label: t("safety.live.endpoint"),
            value: endpoints ? (endpoints.binanceIsProduction ? t("accounts.production") : t("app.testnetBadge")) : DASH,
          },
        ]}
      />
      <ul className="oe-livegate">
        {KIND_ORDER.map((k) => (
          <li key={k} className="oe-livegate__kind" data-live={liveKinds.includes(k) ? "true" : undefined}>
            <span>{t(`bots.kind.${k}`)}</span>
            {liveKinds.includes(k) ? (
              <>
                <LiveChip />
                {desk.status[k]?.live !== true ? <Chip tone="warn">{t("liveMode.header.needsArm")}</Chip> : null}
                <Button
                  size="xs"
                  variant="secondary"
                  disabled={desk.busy}
                  onClick={async () => {
                    setError(await desk.setLive(k, false, "", null));
                  }}
                >
                  {t("safety.live.turnOff")}
                </Button>
              </>
            ) : null}
          </li>
        ))}
        {mirrored.map((v) => (
          <li key={v.botId} className="oe-livegate__kind" data-live="true">
            <Link to={`/bots/${encodeURIComponent(v.botId)}`}>{strategy.bots?.find((b) => b.id === v.botId)?.name ?? v.botId}</Link>
            <LiveChip />
          </li>
        ))}
      </ul>
      {error ? (
        <p className="oe-note" data-tone="error" role="alert">
          {error}
        </p>
      ) : null}
      <p className="oe-note">
        {t("safety.live.onWhere")} <Link to="/bots">{t("nav.allBots")}</Link>
      </p>
    </>
  );
}

function Emergency() {
  const { t } = useTranslation();
  const ctx = useDeskContext();
  const { desk, strategy, liveViews } = ctx;
  const [stopMsg, setStopMsg] = useState<string | null>(null);
  const [stratMsg, setStratMsg] = useState<{ text: string; error: boolean } | null>(null);
  const [asking, setAsking] = useState(false);
  const [busy, setBusy] = useState(false);
  const running = KIND_ORDER.filter((k) => runningOf(ctx, k));
  const bots = strategy.bots;
  const runningBots = (bots ?? []).filter(acceptsCycles);
  const withCycle = (bots ?? []).filter((b) => b.openCycle !== null);
  const anyLive = (liveViews ?? []).some((v) => v.enabled);

  const stopAll = async () => {
    const errors: string[] = [];
    for (const k of running) {
      const err = await desk.stop(k);
      if (err !== null) errors.push(refusalText(err));
    }
    setStopMsg(errors.length ? errors.join(" · ") : null);
  };
  const pauseAll = async () => {
    setBusy(true);
    setStratMsg(null);
    const results = await Promise.all(runningBots.map((b) => strategy.act(b.id, "stop")));
    setBusy(false);
    const failed = results.find((r) => r !== null);
    setStratMsg(failed ? { text: strategyErrorText(failed || "priceUnavailable"), error: true } : { text: t("strategy.emergency.paused", { count: runningBots.length }), error: false });
  };
  const closeAll = async () => {
    setBusy(true);
    setStratMsg(null);
    try {
      const r = await strategyApi.strategyCloseAll("manual");
      await strategy.refresh();
      setStratMsg({ text: t("strategy.emergency.closed", { closed: Number(r?.closed) || 0, unpriced: Number(r?.unpriced) || 0 }), error: false });
    } catch (err) {
      const raw = typeof err === "string" ? err : err instanceof Error ? err.message : "priceUnavailable";
      setStratMsg({ text: strategyErrorText(raw || "priceUnavailable"), error: true });
    } finally {
      setBusy(false);
      setAsking(false);
    }
  };

  return (
    <>
      <div className="oe-emergency__row">
        <Button variant="danger" size="sm" disabled={desk.busy || running.length === 0} onClick={() => void stopAll()}>
          {t("safety.emergency.stopAll", { count: running.length })}
        </Button>
        <Link to="/positions?tab=exchange">{t("safety.emergency.realCloses")}</Link>
      </div>
      {stopMsg ? (
        <p className="oe-note" data-tone="error" role="alert">
          {stopMsg}
        </p>
      ) : null}
      <p className="oe-note">{t("safety.emergency.stopNote")}</p>
      {bots !== null ? (
        <>
          <h3 className="oe-emergency__title">{t("strategy.emergency.title")}</h3>
          <div className="oe-emergency__row">
            <Button variant="secondary" size="sm" disabled={busy || runningBots.length === 0} onClick={() => void pauseAll()}>
              {t("strategy.emergency.pauseAll", { count: runningBots.length })}
            </Button>
            <Button variant="danger" size="sm" disabled={busy || withCycle.length === 0} onClick={() => setAsking(true)}>
              {t("strategy.emergency.closeAll", { count: withCycle.length })}
            </Button>
          </div>
          {stratMsg ? (
            <p className="oe-note" aria-live="polite" data-tone={stratMsg.error ? "error" : undefined}>
              {stratMsg.text}
            </p>
          ) : null}
          <ConfirmDialog
            open={asking}
            title={t("strategy.emergency.closeAll", { count: withCycle.length })}
            body={
              <>
                <p>{t("strategy.confirm.closeAll.body")}</p>
                {anyLive ? <p className="oe-note" data-tone="error">{t("positions.closeAllPaper.strategyLiveNote")}</p> : null}
              </>
            }
            word="CLOSE"
            live={anyLive}
            danger
            busy={busy}
            confirmLabel={t("strategy.emergency.closeAll", { count: withCycle.length })}
            onConfirm={() => void closeAll()}
            onCancel={() => setAsking(false)}
          />
        </>
      ) : null}
    </>
  );
}

function UnreadableBanner() {
  const { t } = useTranslation();
  const { risk } = useDeskContext();
  const s = risk.state;
  if (!s || typeof s.configUnreadable !== "string") return null;
  return (
    <div className="oe-banner" data-tone="danger" role="alert">
      <p>{s.configUnreadable ? t("liveMode.riskUnreadable.kept", { file: s.configUnreadable }) : t("liveMode.riskUnreadable.notKept")}</p>
      <Button size="sm" variant="secondary" disabled={risk.busy || !s.limits.level} onClick={() => void risk.selectLevel(s.limits.level)}>
        {t("liveMode.riskUnreadable.keep")}
      </Button>
    </div>
  );
}

/** Scrolls the page's centre (only it, not the shell around it) so that the section starts at its top. */
function scrollToSection(id: string) {
  const el = document.getElementById(`risk-${id}`);
  const pane = document.getElementById("oe-main-content");
  if (!el || !pane || typeof pane.scrollTo !== "function") return;
  pane.scrollTo({ top: el.getBoundingClientRect().top - pane.getBoundingClientRect().top + pane.scrollTop - 8 });
}

// One stable component, so that a section's state survives the page's renders.
const Section: SectionFrame = ({ title, aside, children }) => (
  <SectionHeader title={title} aside={aside}>
    {children}
  </SectionHeader>
);

export interface RiskPageProps {
  /** The live readiness section's content, when the pre-flight is built in. */
  preflight?: { body: ReactNode; status?: ReactNode; attention?: boolean };
}

export function RiskPage({ preflight }: RiskPageProps = {}) {
  const { t } = useTranslation();
  const ctx = useDeskContext();
  const { desk, risk, riskView, strategy, pnl } = ctx;
  const { route } = useRoute();
  const target = route.query.get("s");
  const st = desk.status;
  const stops = atStops(st);
  const snap = riskView.snapshot;
  const sr = strategy.risk as Record<string, unknown> | null;
  const mirrored = (ctx.liveViews ?? []).filter((v) => v.enabled).length;
  const lives = liveBotCount(st, mirrored);

  useEffect(() => {
    if (!target) return;
    const frame = requestAnimationFrame(() => scrollToSection(target));
    return () => cancelAnimationFrame(frame);
  }, [target]);

  const nav: NavItem[] = useMemo(() => {
    const worst = snap ? worstLevel(snap) : null;
    const items: (NavItem | null)[] = [
      { id: "summary", status: stops.count ? t("safety.nav.atStops", { value: formatSigned(stops.sum) }) : t("safety.summary.noPositions") },
      preflight ? { id: "preflight", status: preflight.status ?? null, attention: preflight.attention } : null,
      {
        id: "portfolio",
        status: snap ? (booksPresent(snap).length === 0 ? t("riskview.empty") : t(`riskview.nav.${worst}`)) : null,
        attention: worst === "danger",
      },
      { id: "replay", status: null },
      { id: "level", status: risk.state ? t(`risk.levels.${risk.state.limits.level}`, { defaultValue: risk.state.limits.level }) : null },
      { id: "open", status: t("safety.nav.positions", { count: st.openPositions.length }) },
      { id: "killSwitch", status: desk.loaded ? (st.killSwitchTripped ? t("safety.killSwitch.tripped") : t("safety.killSwitch.ok")) : null, attention: desk.loaded && st.killSwitchTripped },
      {
        id: "regime",
        status: desk.loaded ? t(`safety.nav.regime.${st.btcRegime === "normal" || st.btcRegime === "break" ? st.btcRegime : "unknown"}`) : null,
        attention: desk.loaded && st.btcRegime !== "normal",
      },
      { id: "live", status: t("safety.nav.live", { count: lives }), attention: lives > 0 },
      { id: "emergency", status: null },
      sr ? { id: "strategy", status: t("safety.nav.reserved", { reserved: formatUsdt(sr.reservedBudget as number, 0) }), attention: sr.tripped === true } : null,
    ];
    return items.filter((x): x is NavItem => x !== null);
  }, [t, snap, stops.count, stops.sum, preflight, risk.state, st, desk.loaded, lives, sr]);

  const anchor = (id: string, body: ReactNode) => (
    <div id={`risk-${id}`} className="oe-risk__anchor" key={id}>
      {body}
    </div>
  );
  const goTo = scrollToSection;

  const left = (
    <nav aria-label={t("safety.sections")} className="oe-risknav">
      <ul>
        {nav.map((n) => (
          <li key={n.id}>
            <button type="button" className="oe-risknav__item" data-attention={n.attention ? "true" : undefined} aria-current={target === n.id ? "true" : undefined} onClick={() => goTo(n.id)}>
              <span className="oe-risknav__title">{t(`safety.section.${n.id}`)}</span>
              {n.status ? <span className="oe-risknav__status">{n.status}</span> : null}
            </button>
          </li>
        ))}
      </ul>
    </nav>
  );

  const right = (
    <>
      <RiskLevelPanel />
      <PortfolioCard view={riskView} />
      <RemotePanel />
      <ExposurePanel />
    </>
  );

  const testnet = isTestnetBuild(desk.loaded, st);
  const scopeLabel = pnl.split ? (pnl.scope === "real" && testnet ? t("liveMode.pnlScopeTestnet") : t(`pnl.scope.${pnl.scope}`)) : null;

  return (
    <PageFrame title={t("nav.risk")} crumbs={[{ label: t("nav.groups.control") }]} left={left} leftLabel={t("safety.sections")} right={right}>
      <UnreadableBanner />
      <LiveRowsBanner status={st} loaded={desk.loaded} />
      {anchor(
        "summary",
        <Section title={t("safety.section.summary")}>
          <SummaryTiles />
        </Section>,
      )}
      {/* Its panels carry their own titles. */}
      {preflight ? anchor("preflight", preflight.body) : null}
      {anchor("portfolio", <PortfolioStress view={riskView} risk={risk} Section={Section} />)}
      {anchor("replay", <CrashReplay view={riskView} Section={Section} />)}
      {anchor(
        "level",
        <Section title={t("safety.section.level")}>
          <RiskSettingsPanel risk={risk} />
          <p className="oe-note">{t("strategy.capBlock.followsLevel")}</p>
          <SectionHeader level={3} title={t("safety.section.table")}>
            <LevelTable current={risk.state?.limits.level ?? ""} />
          </SectionHeader>
        </Section>,
      )}
      {anchor(
        "open",
        <Section title={t("safety.section.open")}>
          <OpenRisk />
        </Section>,
      )}
      <div className="oe-risk__pair">
        {anchor(
          "killSwitch",
          <DailyStopPanel
            loaded={desk.loaded}
            tripped={st.killSwitchTripped}
            today={pnl.stats ? pnl.stats.todayPnlQuote : null}
            balance={risk.state?.balance ?? null}
            effectivePct={risk.state?.effectiveDailyLossPct ?? null}
            scopeLabel={scopeLabel}
          />,
        )}
        {anchor("regime", <LongHoldPanel regime={st.btcRegime} loaded={desk.loaded} />)}
      </div>
      {anchor(
        "live",
        <Panel title={t("safety.section.live")} tone={KIND_ORDER.some((k) => st[k]?.mode === "live" && st[k]?.live === true) ? "live" : "default"}>
          <LiveGate />
        </Panel>,
      )}
      {anchor(
        "emergency",
        <Panel title={t("safety.section.emergency")} tone="danger">
          <Emergency />
        </Panel>,
      )}
      {sr ? anchor("strategy", <StrategyRiskPanel strategy={strategy} />) : null}
    </PageFrame>
  );
}

export default RiskPage;
