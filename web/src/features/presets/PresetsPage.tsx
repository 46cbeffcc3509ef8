// "/presets": the built-in templates with their checks, the proven pick, the
// ghost track, and a one-click paper start.
import { useTranslation } from "react-i18next";
import { DASH, formatDay, formatNumber, formatSignedPercent, toneOf, withPercent } from "../../lib/format";
import { Link, useQueryParam } from "../../router/hooks";
import { navigate } from "../../router/router";
import { Button } from "../../ui/Button";
import { StatusPill } from "../../ui/Chip";
import { DataTable, type Column } from "../../ui/controls/DataTable";
import { EmptyState, MetricGrid, MetricTile } from "../../ui/controls/basic";
import { FilterGroup } from "../../ui/controls/Filters";
import { PageFrame } from "../../ui/PageFrame";
import { ControlMessageLine } from "../bots";
import {
  failReasonTexts,
  ghostDates,
  ghostLine,
  noteText,
  presetDisplayName,
  presetEvidence,
  presetKind,
  presetUniverseText,
  rankingReady,
  recommended,
  situationText,
  sortByEvidence,
  testSplit,
  verdictGroup,
  verdictPill,
  worstBotDrawdown,
  type PresetsLive,
  type PresetView,
} from "./logic";
import { PresetEvidenceTag, PreviousStopTag, SimulationMeta } from "./PresetPieces";
import { usePresetQuickStart, usePresets, usePresetsLive, type QuickStart } from "./usePresets";

type T = (key: string, values?: Record<string, unknown>) => string;

const pct2 = (v: number) => formatNumber(v, { maximumFractionDigits: 2 });

export function recheckText(t: T, p: PresetView): string {
  if (p.failReasons?.length) return failReasonTexts(p, t).join(" · ");
  if (p.verdict === "underReview") return t("strategy.preset.checks.notTested");
  const r = p.history?.recheck;
  if (r) {
    return t("strategy.preset.checks.recheck", { date: formatDay(r.testWindowEnd, undefined, { year: false }) });
  }
  return t("strategy.preset.checks.allPassed");
}

export function ghostCell(t: T, g: PresetsLive | null, id: string): { text: string; tone?: string } {
  const e = g?.templates.find((x) => x.id === id);
  if (!g || !e) return { text: DASH };
  if (rankingReady(g)) return { text: formatSignedPercent(e.returnPct), tone: toneOf(e.returnPct) };
  return { text: t("strategy.preset.live.cellEarly", { days: Math.floor(g.days), min: g.minDaysForRanking }) };
}

export function PresetsTable({ rows, ghost, quick, loading, empty }: { rows: PresetView[]; ghost: PresetsLive | null; quick: QuickStart; loading: boolean; empty: string }) {
  const { t } = useTranslation();
  const since = ghost ? ghostDates(ghost).since : null;
  const cols: Column<PresetView>[] = [
    {
      id: "name",
      header: t("strategy.preset.col.name"),
      width: "28%",
      wrap: true,
      keep: true,
      cell: (p) => (
        <div className="oe-presetname">
          <Link to={`/presets/${p.id}`}>{presetDisplayName(p, t)}</Link> {presetEvidence(p) === "experimental" ? <PresetEvidenceTag preset={p} /> : null}
          <div className="oe-muted">
            {situationText(p, t)}
            {typeof p.minBudget === "number" ? ` · ${t("strategy.preset.from", { amount: Math.ceil(p.minBudget) })}` : null}
          </div>
          {noteText(p, t) ? <div className="oe-muted">{noteText(p, t)}</div> : null}
        </div>
      ),
    },
    { id: "type", header: t("botsList.col.type"), priority: 3, cell: (p) => t(presetKind(p) === "dca" ? "botsList.type.dca" : "botsList.type.grid") },
    { id: "market", header: t("botsList.col.market"), priority: 3, cell: (p) => t(p.config.market === "futures" ? "botsList.market.futures" : "botsList.market.spot") },
    { id: "side", header: t("strategy.preset.col.side"), priority: 2, cell: (p) => `${t(`strategyForm.side.${p.config.side}`)} · ${p.config.leverage}x` },
    {
      id: "test",
      header: t("strategy.preset.col.test"),
      headerTip: t("strategy.preset.testMean"),
      numeric: true,
      keep: true,
      // The previous-stop tag goes under the figure where room is short.
      wrap: true,
      cell: (p) => {
        const s = testSplit(p);
        return s ? (
          <>
            {formatSignedPercent(s.meanPerBotMonthPct)} <PreviousStopTag preset={p} />
          </>
        ) : (
          DASH
        );
      },
      tone: (p) => {
        const s = testSplit(p);
        return s ? toneOf(s.meanPerBotMonthPct) : undefined;
      },
    },
    {
      id: "ci",
      header: t("strategy.preset.col.ci"),
      numeric: true,
      priority: 3,
      cell: (p) => {
        const s = testSplit(p);
        return s ? `${pct2(s.ci95LowPct)} – ${withPercent(pct2(s.ci95HighPct))}` : DASH;
      },
    },
    { id: "dd", header: t("strategy.preset.col.drawdown"), headerTip: t("strategy.preset.worstBotDd"), numeric: true, keep: true, cell: (p) => formatSignedPercent(worstBotDrawdown(p), 1) },
    {
      id: "ghost",
      header: since ? t("strategy.preset.col.ghostSince", { since }) : t("strategy.preset.live.title"),
      headerTip: t("strategy.preset.live.tip"),
      numeric: true,
      cell: (p) => ghostCell(t, ghost, p.id).text,
      tone: (p) => ghostCell(t, ghost, p.id).tone,
    },
    {
      id: "verdict",
      header: t("strategy.preset.col.verdict"),
      keep: true,
      cell: (p) => {
        const v = verdictPill(p);
        return <StatusPill status={v.status} label={t(v.labelKey)} />;
      },
    },
    { id: "checks", header: t("strategy.preset.col.checks"), detailOnly: true, wrap: true, cell: (p) => recheckText(t, p) },
  ];
  return (
    <DataTable
      label={t("nav.presets")}
      columns={cols}
      rows={rows}
      rowKey={(p) => p.id}
      loading={loading}
      empty={empty}
      onRowActivate={(p) => navigate(`/presets/${p.id}`)}
      actions={(p) => (
        <span className="oe-rowactions">
          <Button size="xs" disabled={quick.busyId !== null} aria-busy={quick.busyId === p.id || undefined} title={p.verdict === "failed" ? undefined : t("strategy.preset.useTip")} onClick={() => void quick.launch(p)}>
            {t("strategy.preset.use")}
          </Button>
          <Button size="xs" variant="secondary" onClick={() => quick.customize(p)}>
            {t("strategy.preset.customize")}
          </Button>
          <Button size="xs" variant="ghost" onClick={() => navigate(`/backtest?preset=${p.id}`)}>
            {t("nav.backtest")}
          </Button>
        </span>
      )}
    />
  );
}

export function PresetsPage() {
  const { t } = useTranslation();
  const [type] = useQueryParam("type");
  const kind = type === "dca" || type === "grid" ? type : null;
  const { presets, error } = usePresets();
  const { live: ghost, failed: ghostFailed } = usePresetsLive();
  const quick = usePresetQuickStart();
  const all = presets ?? [];
  const shown = sortByEvidence(kind ? all.filter((p) => presetKind(p) === kind) : all);
  const pick = recommended(shown);
  const count = (k: "dca" | "grid") => all.filter((p) => presetKind(p) === k).length;
  const groups = { passed: 0, review: 0, failed: 0 };
  for (const p of shown) groups[verdictGroup(p)] += 1;

  const left = (
    <FilterGroup
      label={t("botsList.filter.type")}
      single
      options={[
        { value: "dca", label: t("botsList.type.dca"), count: count("dca") },
        { value: "grid", label: t("botsList.type.grid"), count: count("grid") },
      ]}
      selected={kind ? [kind] : []}
      onChange={(next) => navigate(next.length ? `/presets?type=${next[0]}` : "/presets", true)}
    />
  );

  const banner = pick ? <RecommendationBanner pick={pick} list={shown} quick={quick} /> : shown.length > 0 ? <p className="oe-muted">{t("strategy.preset.noneProven")}</p> : null;
  const ghostTile = ghost ? (rankingReady(ghost) ? t("strategy.preset.live.tileDays", { count: Math.floor(ghost.days) }) : t("strategy.preset.live.tileEarly", { days: Math.floor(ghost.days), min: ghost.minDaysForRanking })) : ghostFailed ? DASH : null;
  const ghostNote = ghostFailed ? t("strategy.preset.live.noAnswer") : ghost ? t("strategy.preset.live.tileNote", ghostDates(ghost)) : undefined;

  return (
    <PageFrame title={t("nav.presets")} crumbs={[{ label: t("nav.groups.research") }]} left={left} leftLabel={t("nav.filters")}>
      <p>
        <Link to="/guide?s=which-bot">{t("strategy.preset.howChoose")}</Link>
      </p>
      <SimulationMeta />
      <ControlMessageLine id={quick.lineId} />
      {banner}
      {shown.length > 0 ? (
        <MetricGrid label={t("strategy.preset.glance")}>
          <MetricTile label={t("strategy.preset.verdict.passed")} value={formatNumber(groups.passed)} tone={groups.passed > 0 ? "up" : undefined} note={t("strategy.preset.tile.passedNote")} />
          <MetricTile label={t("strategy.preset.verdict.review")} value={formatNumber(groups.review)} />
          <MetricTile label={t("strategy.preset.verdict.failed")} value={formatNumber(groups.failed)} tone={groups.failed > 0 ? "down" : undefined} note={t("strategy.preset.tile.failedNote")} />
          <MetricTile label={t("strategy.preset.live.title")} value={ghostTile ?? DASH} note={ghostNote} />
        </MetricGrid>
      ) : (
        <p className="oe-muted">{ghostLine(t, ghost, ghostFailed)}</p>
      )}
      {shown.some((p) => p.historyStopRule === "previous") ? (
        <div className="oe-banner" data-tone="warn" role="note">
          {t("strategy.stopRule.historyPrevious")}
        </div>
      ) : null}
      {error ? (
        <EmptyState tone="error" title={error} />
      ) : (
        <PresetsTable rows={shown} ghost={ghost} quick={quick} loading={presets === null} empty={kind ? t(kind === "dca" ? "strategy.preset.emptyDca" : "strategy.preset.emptyGrid") : t("strategy.preset.emptyAll")} />
      )}
    </PageFrame>
  );
}

function RecommendationBanner({ pick, list, quick }: { pick: PresetView; list: PresetView[]; quick: QuickStart }) {
  const { t } = useTranslation();
  const name = presetDisplayName(pick, t);
  const split = testSplit(pick);
  const dd = worstBotDrawdown(pick);
  const others = list.filter((p) => p !== pick && presetEvidence(p) === "proven");
  const otherText = others
    .map((p) => {
      const s = testSplit(p);
      return s ? t("strategy.preset.reco.other", { name: presetDisplayName(p, t), mean: formatSignedPercent(s.meanPerBotMonthPct) }) : presetDisplayName(p, t);
    })
    .join("; ");
  const firstPrevious = pick.historyStopRule !== "previous" ? list.find((p) => p.historyStopRule === "previous") : undefined;
  return (
    <div className="oe-banner" data-tone="info" role="note">
      <strong>{t("strategy.preset.reco.title", { name, universe: presetUniverseText(pick.universe, t) })}</strong>{" "}
      {split && dd !== null ? (
        <>
          {t("strategy.preset.reco.test", { mean: formatSignedPercent(split.meanPerBotMonthPct), dd: formatSignedPercent(dd, 1) })} <PreviousStopTag preset={pick} />{" "}
        </>
      ) : null}
      {pick.wideUniverse ? `${t("strategy.preset.reco.majors", { count: pick.wideUniverse.topN, dd: formatSignedPercent(pick.wideUniverse.worstBotDrawdownPct, 1) })} ` : null}
      {others.length ? t("strategy.preset.reco.also", { names: otherText }) : t("strategy.preset.reco.allExperimental")}
      {firstPrevious ? (
        <>
          {" "}
          <PreviousStopTag preset={firstPrevious} />
        </>
      ) : null}{" "}
      <Button size="xs" disabled={quick.busyId !== null} aria-busy={quick.busyId === pick.id || undefined} onClick={() => void quick.launch(pick)}>
        {t("strategy.preset.reco.use", { name })}
      </Button>
    </div>
  );
}
