// "/bots/new": choose a bot type, see how real money works and what is ready.
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { liveStrategyIds } from "../../data/bots/list";
import { signalBotRows } from "../../data/bots/rows";
import { acceptsCycles } from "../../data/strategy/types";
import { useDeskContext } from "../../data/workspace/context";
import { formatNumber, formatSignedPercent, formatUsdt } from "../../lib/format";
import { Link } from "../../router/hooks";
import { navigate } from "../../router/router";
import { Button } from "../../ui/Button";
import { Chip, PaperChip } from "../../ui/Chip";
import { PageFrame } from "../../ui/PageFrame";
import { FactsList, Panel, type FactRow } from "../../ui/Panel";
import { ControlMessageLine } from "../../features/bots/ControlBar";
import { useControlMessage } from "../../features/bots/control";
import { presetDisplayName, presetEvidence, presetKind, recommended, testSplit, worstBotDrawdown, type PresetView } from "../../features/presets/logic";
import { PreviousStopTag } from "../../features/presets/PresetPieces";
import { usePresetFitCheck, usePresetQuickStart, usePresets } from "../../features/presets/usePresets";

type CardType = "dca" | "grid" | "tradingview" | "pine";
const CARDS: readonly CardType[] = ["dca", "grid", "tradingview", "pine"];
const NOT_YET_LIVE = ["bybit", "okx"];

/** The preset facts and the proven start of a DCA or grid card. */
function usePresetFacts(kind: "dca" | "grid", presets: PresetView[] | null): { rows: FactRow[]; start: ReactNode } {
  const { t } = useTranslation();
  const lineId = `preset-launch-${kind}`;
  const quick = usePresetQuickStart({ lineId });
  const message = useControlMessage(lineId);
  const mine = presets?.filter((p) => presetKind(p) === kind) ?? null;
  const pick = mine ? recommended(mine, kind) : null;
  const fit = usePresetFitCheck(pick, null);
  let presetsValue: string = "—";
  let presetsTone: string | undefined;
  if (mine) {
    const proven = mine.filter((p) => presetEvidence(p) === "proven").length;
    const parts = [proven ? t("botCreate.presets.review", { n: proven }) : null, mine.length - proven ? t("botCreate.presets.experimental", { count: mine.length - proven }) : null].filter(Boolean);
    presetsValue = mine.length === 0 ? t("botCreate.presets.none") : parts.join(" · ");
    presetsTone = proven === 0 ? "warn" : undefined;
  }
  const split = pick ? testSplit(pick) : null;
  const dd = pick ? worstBotDrawdown(pick) : null;
  const tested: FactRow =
    mine === null
      ? { label: t("botCreate.facts.tested"), value: "—" }
      : pick && split && dd !== null
        ? {
            label: t("botCreate.facts.tested"),
            value: (
              <>
                {t("botCreate.tested.value", {
                  name: presetDisplayName(pick, t),
                  mean: formatSignedPercent(split.meanPerBotMonthPct),
                  lo: formatSignedPercent(split.ci95LowPct),
                  hi: formatSignedPercent(split.ci95HighPct),
                  dd: formatSignedPercent(dd, 1),
                })}{" "}
                <PreviousStopTag preset={pick} />
              </>
            ),
            info: t("botCreate.tested.info"),
          }
        : { label: t("botCreate.facts.tested"), value: t("botCreate.tested.none"), tone: "warn" };
  const blocked = fit !== null && !fit.fits;
  const start = pick ? (
    <>
      <Button
        size="sm"
        disabled={quick.busyId !== null}
        aria-disabled={blocked || undefined}
        title={blocked ? (fit.text ?? undefined) : undefined}
        aria-busy={quick.busyId === pick.id || undefined}
        onClick={() => {
          if (!blocked) void quick.launch(pick);
        }}
      >
        {t("botCreate.provenStart", { name: presetDisplayName(pick, t) })}
      </Button>
      {blocked && !message ? (
        <p className="oe-muted">
          {fit.text} <Link to="/risk?s=level">{t("strategyForm.budget.changeLevel")}</Link>
        </p>
      ) : null}
      <ControlMessageLine id={lineId} />
    </>
  ) : null;
  return { rows: [{ label: t("botCreate.facts.presets"), value: presetsValue, tone: presetsTone }, tested], start };
}

function StrategyCardFoot({ kind, presets, children }: { kind: "dca" | "grid"; presets: PresetView[] | null; children: (rows: FactRow[]) => ReactNode }) {
  const { t } = useTranslation();
  const { rows, start } = usePresetFacts(kind, presets);
  return (
    <>
      {children(rows)}
      <div className="oe-card__foot">
        {start}
        <Button size="sm" variant="secondary" onClick={() => navigate(`/presets?type=${kind}`)}>
          {t("botCreate.fromTemplate")}
        </Button>
        <Button size="sm" variant="ghost" onClick={() => navigate(`/bots/${kind}/new`)}>
          {t("botCreate.blank")}
        </Button>
      </div>
    </>
  );
}

export function BotNewPage() {
  const { t } = useTranslation();
  const { presets } = usePresets();
  const ctx = useDeskContext();
  const { desk, strategy, catalog, risk } = ctx;
  const name = (id: string) => catalog.exchanges?.find((e) => e.id === id)?.name ?? id;
  const liveVenues = desk.loaded ? (Array.isArray(desk.status.liveVenues) ? desk.status.liveVenues : ["binance"]) : [];
  const venues = liveVenues.length ? liveVenues.map(name).join(", ") : "—";
  const pendingVenues = NOT_YET_LIVE.filter((v) => !liveVenues.includes(v));
  const rows = signalBotRows(desk.status, risk.state?.maxCapitalQuote).filter((r) => r.config);
  const liveIds = liveStrategyIds(ctx.liveViews);

  const yours = (type: CardType): string => {
    if (type === "tradingview" || type === "pine") {
      if (!desk.loaded) return "—";
      const row = rows.find((r) => r.type === type);
      if (!row) return t("botCreate.yours.none");
      const base = t("botCreate.yours.count", { total: 1, running: row.running ? 1 : 0 });
      return row.live ? `${base} · ${t("botCreate.yours.live", { n: 1 })}` : base;
    }
    const all = strategy.bots ?? (strategy.loadError !== null ? [] : null);
    if (!all) return "—";
    const list = all.filter((b) => b.kind === type);
    if (list.length === 0) return t("botCreate.yours.none");
    const base = t("botCreate.yours.count", { total: list.length, running: list.filter(acceptsCycles).length });
    const live = list.filter((b) => liveIds.has(b.id)).length;
    return live ? `${base} · ${t("botCreate.yours.live", { n: live })}` : base;
  };

  const liveSignal = rows.filter((r) => r.live).length + (strategy.bots ?? []).filter((b) => liveIds.has(b.id)).length;
  const limits = risk.state?.limits;
  const free =
    strategy.risk && risk.state && typeof strategy.risk.budgetCapPct === "number" && typeof strategy.risk.reservedBudget === "number"
      ? { free: Math.max(0, (risk.state.balance * strategy.risk.budgetCapPct) / 100 - strategy.risk.reservedBudget), cap: strategy.risk.budgetCapPct }
      : null;

  const baseRows = (type: CardType): FactRow[] => [
    { label: t("botCreate.facts.suits"), value: t(`botCreate.suits.${type}`) },
    { label: t("botCreate.facts.yours"), value: yours(type) },
    {
      label: t("botCreate.facts.realMoney"),
      value: !desk.loaded ? "—" : liveVenues.length ? t("botCreate.realMoney", { venues }) : t("botCreate.realMoneyNone"),
    },
  ];

  return (
    <PageFrame
      title={t("page.botNew")}
      crumbs={[{ label: t("nav.groups.bots"), to: "/bots" }]}
      right={
        <Panel title={t("botCreate.before.title")}>
          <FactsList
            rows={[
              {
                label: t("botCreate.before.riskLevel"),
                value: limits ? t("botCreate.before.riskLevelValue", { level: t(`risk.level.${limits.level}`, { defaultValue: limits.level }), lev: limits.maxLeverage, count: limits.maxConcurrentPositions }) : "—",
              },
              {
                label: t("botCreate.before.budgetFree"),
                value: free ? t("botCreate.before.budgetFreeValue", { free: formatUsdt(free.free), cap: formatNumber(free.cap) }) : "—",
                tone: free && free.free < 5 ? "warn" : undefined,
              },
              {
                label: t("botCreate.before.keys"),
                value: ctx.keyedExchanges?.length ? ctx.keyedExchanges.map((e) => e.name).join(", ") : t("botCreate.before.noKeys"),
              },
              { label: t("botCreate.before.liveBots"), value: formatNumber(liveSignal), tone: liveSignal > 0 ? "danger" : undefined },
            ]}
          />
          <p>
            <Link to="/risk">{t("nav.risk")}</Link> · <Link to="/settings?tab=keys">{t("botCreate.mode.keysLink")}</Link>
          </p>
        </Panel>
      }
    >
      <Panel title={t("botCreate.mode.title")} aside={<PaperChip />}>
        <h3 className="oe-panel__subtitle">{t("botCreate.mode.paperTitle")}</h3>
        <p>{t("botCreate.mode.paperText")}</p>
        <h3 className="oe-panel__subtitle">{t("botCreate.mode.liveTitle")}</h3>
        <p>{t("botCreate.mode.liveText", { venues })}</p>
        <ol className="oe-steps">
          <li>
            {t("botCreate.mode.stepKey")} <Link to="/settings?tab=keys">{t("botCreate.mode.keysLink")}</Link>
          </li>
          <li>
            {t("botCreate.mode.stepPreflight")} <Link to="/risk?s=preflight">{t("botCreate.mode.preflightLink")}</Link>
          </li>
          <li>{t("botCreate.mode.stepChoose")}</li>
          <li>{t("botCreate.mode.stepPilot")}</li>
        </ol>
        {pendingVenues.length ? <p className="oe-muted">{t("botCreate.mode.notYet", { venues: pendingVenues.map(name).join(", ") })}</p> : null}
        <Link to="/guide?s=real-money">{t("botCreate.mode.guide")}</Link>
      </Panel>
      <div className="oe-cards">
        {CARDS.map((type) => (
          <Panel key={type} title={t(`botCreate.card.${type}`)} aside={
            <>
              {type === "dca" || type === "grid" ? <Chip>{t("botsList.market.spot")}</Chip> : null}
              <Chip>{t("botsList.market.futures")}</Chip>
            </>
          }>
            <p>{t(`botCreate.how.${type}`)}</p>
            {type === "tradingview" || type === "pine" ? (
              <>
                <FactsList
                  rows={[
                    ...baseRows(type),
                    { label: t("botCreate.facts.presets"), value: t(`botCreate.presets.${type}`), tone: "muted" },
                    { label: t("botCreate.facts.tested"), value: t(`botCreate.tested.${type}`), tone: "muted" },
                  ]}
                />
                <div className="oe-card__foot">
                  <Button size="sm" onClick={() => navigate(`/bots/${type}`)}>
                    {t(`botCreate.open.${type}`)}
                  </Button>
                </div>
              </>
            ) : (
              <StrategyCardFoot kind={type} presets={presets}>
                {(rows) => <FactsList rows={[...baseRows(type), ...rows]} />}
              </StrategyCardFoot>
            )}
          </Panel>
        ))}
      </div>
    </PageFrame>
  );
}
