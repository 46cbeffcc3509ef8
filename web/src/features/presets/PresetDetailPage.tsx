// "/presets/:presetId": one template, its settings, pairs and method, its
// stored study and the ghost track, with the quick start.
import { useTranslation } from "react-i18next";
import { DASH, formatDay, formatNumber, formatSignedPercent, formatUsdt, withPercent } from "../../lib/format";
import { navigate } from "../../router/router";
import { Button } from "../../ui/Button";
import { DataTable, type Column } from "../../ui/controls/DataTable";
import { EmptyState } from "../../ui/controls/basic";
import { PageFrame } from "../../ui/PageFrame";
import { FactsList, Panel, type FactRow } from "../../ui/Panel";
import { ControlMessageLine } from "../bots";
import { droppedOrdersLine, stopPlanLines, type DcaParams, type GridParams } from "../strategyform";
import {
  failReasonTexts,
  ghostDates,
  ghostLine,
  noteText,
  presetDisplayName,
  presetKind,
  presetUniverseText,
  rankingReady,
  situationText,
  testSplit,
  worstBotDrawdown,
  type PresetsLive,
  type PresetSplit,
  type PresetView,
} from "./logic";
import { PresetEvidenceTag, PreviousStopTag, SimulationMeta } from "./PresetPieces";
import { usePresetQuickStart, usePresets, usePresetsLive } from "./usePresets";
import { currentLocale } from "../../i18n";

type T = (key: string, values?: Record<string, unknown>) => string;

const num2 = (v: number | null | undefined) => (typeof v === "number" && Number.isFinite(v) ? formatNumber(v, { maximumFractionDigits: 2 }) : DASH);
const pct3 = (v: number | null | undefined) => (typeof v === "number" && Number.isFinite(v) ? withPercent(formatNumber(v, { maximumFractionDigits: 3 })) : DASH);
const monthLong = (m: string) => {
  const d = new Date(`${m}-01T00:00:00Z`);
  return Number.isFinite(d.getTime()) ? d.toLocaleDateString(currentLocale(), { month: "long", year: "numeric", timeZone: "UTC" }) : m;
};

const keyOr = (t: T, key: string, raw: string) => {
  const v = t(key);
  return v === key ? raw : v;
};

export function presetSettingsFacts(t: T, p: PresetView): FactRow[] {
  const c = p.config;
  const kind = presetKind(p);
  const onOff = (b: boolean | undefined) => t(b ? "strategy.preset.on" : "strategy.preset.off");
  const rows: FactRow[] = [
    { label: t("botsList.col.type"), value: t(kind === "dca" ? "botsList.type.dca" : "botsList.type.grid") },
    { label: t("botsList.col.market"), value: t(c.market === "futures" ? "botsList.market.futures" : "botsList.market.spot") },
    { label: t("strategy.preset.col.side"), value: t(`strategyForm.side.${c.side}`) },
    { label: t("strategyForm.field.leverage"), value: `${c.leverage}x` },
    { label: t("strategyForm.summary.minimum"), value: typeof p.minBudget === "number" ? formatUsdt(p.minBudget) : DASH },
  ];
  const plan = p.stopPlan ? stopPlanLines(t, p.stopPlan, kind, c.side)[0]?.text : null;
  if (c.params.kind === "dca") {
    const d = c.params as DcaParams;
    rows.push(
      { label: t("strategyForm.field.sizing"), value: d.baseWeight == null ? t("strategyForm.sizing.fixed") : `${t("strategyForm.sizing.weights")} ${num2(d.baseWeight)} / ${num2(d.safetyWeight ?? 1)}` },
      { label: t("strategyForm.field.maxSo"), value: num2(d.maxSo) },
      { label: t("strategyForm.field.soStep"), value: withPercent(num2(d.soStepPct)) },
      { label: t("strategyForm.field.stepScale"), value: num2(d.stepScale) },
      { label: t("strategyForm.field.volumeScale"), value: num2(d.volumeScale) },
      { label: t("strategyForm.field.tp"), value: withPercent(num2(d.tpPct)) },
    );
    if (plan) rows.push({ label: t("strategy.preset.stop"), value: plan });
    else rows.push(d.slPct == null ? { label: t("strategyForm.field.stopLoss"), value: t("strategy.preset.none"), tone: "warn" } : { label: t("strategyForm.field.stopLoss"), value: withPercent(num2(d.slPct)) });
  } else {
    const g = c.params as GridParams;
    rows.push({ label: t("strategyForm.field.nGrids"), value: num2(g.nGrids) }, { label: t("strategyForm.field.spacing"), value: t(g.spacing === "arith" ? "strategyForm.spacing.arithmetic" : "strategyForm.spacing.geometric") });
    if (plan) rows.push({ label: t("strategy.preset.stop"), value: plan });
    else rows.push({ label: t("strategyForm.field.stopOut"), value: g.stopOutPct == null ? t("strategy.preset.none") : withPercent(num2(g.stopOutPct)) });
  }
  const dropped = droppedOrdersLine(t, p.stopPlan, kind, c.side);
  if (plan && dropped) rows.push({ label: t("strategy.preset.orders"), value: dropped });
  rows.push(
    c.maxDrawdownPct == null ? { label: t("strategyForm.field.ddStop"), value: t("strategy.preset.none"), tone: "warn" } : { label: t("strategyForm.field.ddStop"), value: withPercent(num2(c.maxDrawdownPct)) },
    { label: t("strategyForm.field.longHold"), value: onOff(c.pauseOnBtcBreak) },
    { label: t("strategyForm.field.breaker"), value: onOff(c.portfolioBreaker) },
  );
  return rows;
}

function GhostPanel({ t, g, failed, id }: { t: T; g: PresetsLive | null; failed: boolean; id: string }) {
  let body;
  if (failed) body = <p>{t("strategy.preset.live.unavailable")}</p>;
  else if (!g) body = <p role="status">{t("workspace.loading")}</p>;
  else {
    const e = g.templates.find((x) => x.id === id);
    if (!e) body = <p>{t("strategy.preset.live.notIn")}</p>;
    else
      body = (
        <>
          {!rankingReady(g) ? (
            <div className="oe-banner" data-tone="info" role="note">
              {t("strategy.preset.live.early", { days: Math.floor(g.days), min: g.minDaysForRanking })}
            </div>
          ) : null}
          <FactsList
            rows={[
              { label: t("strategy.preset.live.total", { since: ghostDates(g).since }), value: formatSignedPercent(e.returnPct), tone: e.returnPct >= 0 ? "up" : "down" },
              { label: t("strategy.preset.worstBotDd"), value: formatSignedPercent(e.worstDdPct, 1) },
              { label: t("strategy.preset.live.medianDd"), value: formatSignedPercent(e.medianDdPct, 1) },
              { label: t("botsList.facts.bots"), value: formatNumber(e.bots) },
              { label: t("strategyPages.table.cycles"), value: `${formatNumber(e.cycles)} · ${t("strategy.preset.live.openCount", { count: e.openCycles })}` },
            ]}
          />
          <p className="oe-muted">{ghostLine(t, g, false)}</p>
          <p className="oe-muted">{t("strategy.preset.live.method")}</p>
        </>
      );
  }
  return <Panel title={t("strategy.preset.live.title")}>{body}</Panel>;
}

function StudyPanels({ t, p }: { t: T; p: PresetView }) {
  const h = p.history ?? {};
  const splits = h.splits ?? [];
  const me = h.monthEnd;
  const out = [];
  if (me)
    out.push(
      <Panel key="me" title={t("strategy.preset.monthEnd.title", { count: me.months })} aside={<PreviousStopTag preset={p} />}>
        <FactsList
          rows={[
            { label: t("strategy.preset.monthEnd.months"), value: `${me.firstMonth} – ${me.lastMonth}` },
            { label: t("strategy.preset.monthEnd.mean"), value: formatSignedPercent(me.meanPerBotMonthPct), tone: me.meanPerBotMonthPct >= 0 ? "up" : "down" },
            { label: t("strategy.preset.monthEnd.positive"), value: `${me.monthsPositive}/${me.months}` },
            { label: t("strategy.preset.monthEnd.worstMonth"), value: `${formatSignedPercent(me.worstMonthPct)} (${me.worstMonth})`, tone: me.worstMonthPct < 0 ? "down" : undefined },
            { label: t("strategy.preset.worstBotDd"), value: formatSignedPercent(me.worstBotDrawdownPct, 1), tone: "down" },
            { label: t("strategy.preset.monthEnd.liquidated"), value: formatNumber(me.liquidatedBots), tone: me.liquidatedBots > 0 ? "down" : undefined },
            { label: t("strategy.preset.monthEnd.liquidatedOpen"), value: formatNumber(me.liquidatedBotsIfLeftOpen), tone: me.liquidatedBotsIfLeftOpen > 0 ? "down" : undefined },
            { label: t("strategy.preset.monthEnd.botMonths"), value: formatNumber(me.botMonths) },
            {
              label: t("strategy.preset.monthEnd.reference", { name: presetDisplayName({ id: me.referenceId, config: { name: me.referenceId } as never }, t) }),
              value: t("strategy.preset.monthEnd.referenceValue", { mean: formatSignedPercent(me.referenceMeanPct), ahead: me.monthsAheadOfReference, count: me.months }),
            },
          ]}
        />
      </Panel>,
    );
  if (splits.length) {
    const withDay = splits.some((s) => typeof s.oneBotReturnPerDayPct === "number");
    const r = h.recheck;
    const cols: Column<PresetSplit>[] = [
      { id: "w", header: t("strategy.preset.splits.window"), keep: true, cell: (s) => keyOr(t, `strategy.preset.splits.${s.split}`, s.split) },
      { id: "mean", header: t("strategy.preset.monthEnd.mean"), numeric: true, cell: (s) => formatSignedPercent(s.meanPerBotMonthPct), tone: (s) => (s.meanPerBotMonthPct > 0 ? "up" : "down") },
      { id: "ci", header: t("strategy.preset.col.ci"), numeric: true, priority: 2, cell: (s) => `${num2(s.ci95LowPct)} – ${withPercent(num2(s.ci95HighPct))}` },
      {
        id: "pos",
        header: t("strategy.preset.monthEnd.positive"),
        numeric: true,
        cell: (s) =>
          s.split === "test" && r
            ? t("strategy.preset.splits.recheck", { n: s.monthsPositive, of: s.months, end: formatDay(r.testWindowEnd), month: monthLong(r.partialMonth), days: formatNumber(r.partialMonthDays, { maximumFractionDigits: 1 }), value: formatSignedPercent(r.partialMonthMeanPct) })
            : `${s.monthsPositive}/${s.months}`,
        tone: (s) => (s.split === "test" && r && r.partialMonthMeanPct < 0 ? "down" : undefined),
      },
    ];
    if (withDay) cols.push({ id: "day", header: t("strategy.preset.splits.perDay"), numeric: true, priority: 3, cell: (s) => formatSignedPercent(s.oneBotReturnPerDayPct, 3) });
    out.push(
      <Panel key="splits" title={t("strategy.preset.splits.title")} aside={<PreviousStopTag preset={p} />}>
        <DataTable label={t("strategy.preset.splits.title")} columns={cols} rows={splits} rowKey={(s) => s.split} compact />
      </Panel>,
    );
    const tw: FactRow[] = [
      { label: t("botsList.facts.bots"), value: h.testBots == null ? DASH : formatNumber(h.testBots) },
      { label: t("strategy.preset.test.positive"), value: typeof h.testShareBotsPositive === "number" ? withPercent(formatNumber(h.testShareBotsPositive * 100, { maximumFractionDigits: 1 })) : DASH },
      { label: t("strategy.preset.worstBotDd"), value: formatSignedPercent(worstBotDrawdown(p), 1), tone: "down" },
    ];
    if (typeof h.testMeanAtTaker010Pct === "number") tw.push({ label: t("strategy.preset.test.taker010"), value: formatSignedPercent(h.testMeanAtTaker010Pct) });
    tw.push({ label: t("strategy.preset.test.sign"), value: t("strategy.preset.test.signValue", { p: num2(h.testSignTestP), bar: num2(h.bonferroniBar) }) });
    if (typeof h.oneBotWorstDrawdownPct === "number") tw.push({ label: t("strategy.preset.test.oneWorst"), value: formatSignedPercent(h.oneBotWorstDrawdownPct, 1) });
    if (typeof h.oneBotMedianDrawdownPct === "number") tw.push({ label: t("strategy.preset.test.oneMedian"), value: formatSignedPercent(h.oneBotMedianDrawdownPct, 1) });
    tw.push(
      { label: t("strategy.preset.test.longest"), value: num2(h.maxDealDays), tone: (h.maxDealDays ?? 0) > 30 ? "warn" : undefined },
      { label: t("strategy.preset.test.openAtEnd"), value: num2(h.openDealsAtDataEnd) },
      { label: t("strategy.preset.test.liquidations"), value: num2(h.liquidations), tone: (h.liquidations ?? 0) > 0 ? "down" : undefined },
      { label: t("strategy.preset.test.stopped"), value: num2(h.stoppedDeals) },
    );
    out.push(
      <Panel key="test" title={t("strategy.preset.test.title")}>
        <FactsList rows={tw} />
      </Panel>,
    );
  }
  return <>{out}</>;
}

export function statusBanner(t: T, p: PresetView): { tone: string; text: string } | null {
  const h = p.history ?? {};
  if (p.verdict === "failed") return { tone: "danger", text: `${t("strategy.preset.status.failed")} ${failReasonTexts(p, t).join(" · ")}` };
  if (h.monthEnd) return { tone: "warn", text: t("strategy.preset.monthEnd.banner", { from: monthLong(h.monthEnd.firstMonth), to: monthLong(h.monthEnd.lastMonth), count: h.monthEnd.months }) };
  if (h.recheck) return { tone: "warn", text: t("strategy.preset.recheckBanner", { windowEnd: formatDay(h.recheck.testWindowEnd) }) };
  if (!h.splits?.length) return { tone: "info", text: t("strategy.preset.status.noStudy") };
  return { tone: "info", text: t("strategy.preset.status.passed") };
}

export function PresetDetailPage({ presetId }: { presetId: string }) {
  const { t } = useTranslation();
  const { presets, error } = usePresets();
  const { live, failed } = usePresetsLive();
  const quick = usePresetQuickStart();
  const crumbs = [{ label: t("nav.groups.research") }, { label: t("nav.presets"), to: "/presets" }];
  const p = presets?.find((x) => x.id === presetId) ?? null;
  if (error || (presets && !p))
    return (
      <PageFrame title={t("page.presetDetail")} crumbs={crumbs} single>
        <EmptyState
          tone={error ? "error" : "default"}
          title={error ?? t("strategy.preset.notFound", { id: presetId })}
          actions={
            <Button size="sm" onClick={() => navigate("/presets")}>
              {t("nav.presets")}
            </Button>
          }
        />
      </PageFrame>
    );
  if (!p)
    return (
      <PageFrame title={t("page.presetDetail")} crumbs={crumbs} single>
        <p role="status">{t("workspace.loading")}</p>
      </PageFrame>
    );
  const u = p.universe ?? { rule: "" };
  const h = p.history ?? {};
  const banner = statusBanner(t, p);
  const note = noteText(p, t);
  return (
    <PageFrame
      title={presetDisplayName(p, t)}
      crumbs={crumbs}
      secondary={
        <>
          <Button size="sm" variant="secondary" onClick={() => navigate(`/backtest?preset=${p.id}`)}>
            {t("nav.backtest")}
          </Button>
          <Button size="sm" variant="secondary" onClick={() => quick.customize(p)}>
            {t("strategy.preset.customize")}
          </Button>
        </>
      }
      primary={
        <Button size="sm" disabled={quick.busyId !== null} aria-busy={quick.busyId === p.id || undefined} title={p.verdict === "failed" ? undefined : t("strategy.preset.useTip")} onClick={() => void quick.launch(p)}>
          {t("strategy.preset.use")}
        </Button>
      }
      left={
        <Panel title={t("strategy.preset.settings")}>
          <FactsList rows={presetSettingsFacts(t, p)} />
        </Panel>
      }
      right={
        <>
          <Panel title={t("strategy.preset.pairs.title")}>
            <FactsList
              rows={[
                { label: t("strategy.preset.pairs.selection"), value: presetUniverseText(u, t) },
                { label: t("strategy.preset.pairs.reselected"), value: u.reselect ? keyOr(t, `strategy.preset.reselectEvery.${u.reselect}`, u.reselect) : DASH },
                { label: t("strategy.preset.pairs.excluded"), value: u.exclude?.length ? u.exclude.join(", ") : DASH },
                { label: t("strategy.preset.pairs.capital"), value: keyOr(t, `strategy.preset.capital.${p.capitalModel}`, p.capitalModel) },
              ]}
            />
          </Panel>
          <Panel title={t("strategy.preset.method.title")}>
            <FactsList
              rows={[
                { label: t("strategy.preset.method.simulator"), value: h.simulator ? `${h.simulator} · ${h.barInterval ?? DASH}` : DASH },
                { label: t("strategyForm.summary.maker"), value: pct3(h.makerFeePct) },
                { label: t("strategyForm.summary.taker"), value: pct3(h.takerFeePct) },
                { label: t("strategyForm.summary.slippage"), value: pct3(h.slippagePct) },
                { label: t("strategy.preset.method.fillRule"), value: h.fillRule ? keyOr(t, `strategy.preset.fillRules.${h.fillRule}`, h.fillRule) : DASH },
              ]}
            />
          </Panel>
        </>
      }
    >
      <ControlMessageLine id={quick.lineId} />
      <SimulationMeta />
      <p>
        <PresetEvidenceTag preset={p} /> {situationText(p, t)}
      </p>
      {note ? (
        <div className="oe-banner" data-tone="warn" role="note">
          {note}
        </div>
      ) : null}
      {p.historyStopRule === "previous" ? (
        <div className="oe-banner" data-tone="warn" role="note">
          {t("strategy.stopRule.historyPrevious")}
        </div>
      ) : null}
      <GhostPanel t={t} g={live} failed={failed} id={p.id} />
      {banner ? (
        <div className="oe-banner" data-tone={banner.tone} role="note">
          {banner.text}
        </div>
      ) : null}
      <StudyPanels t={t} p={p} />
      {testSplit(p) ? <p className="oe-muted">{t("strategy.preset.parityNote")}</p> : null}
    </PageFrame>
  );
}
