// "/bots/new": choose a bot type, see how real money works and what is ready.
import { useTranslation } from "react-i18next";
import { liveStrategyIds } from "../../features/bots/list";
import { signalBotRows } from "../../features/bots/rows";
import { acceptsCycles } from "../../features/strategy/types";
import { useDeskContext } from "../../features/workspace/context";
import { formatNumber, formatUsdt } from "../../lib/format";
import { Link } from "../../router/hooks";
import { navigate } from "../../router/router";
import { Button } from "../../ui/Button";
import { Chip, PaperChip } from "../../ui/Chip";
import { PageFrame } from "../../ui/PageFrame";
import { FactsList, Panel } from "../../ui/Panel";

type CardType = "dca" | "grid" | "tradingview" | "pine";
const CARDS: readonly CardType[] = ["dca", "grid", "tradingview", "pine"];
const NOT_YET_LIVE = ["bybit", "okx"];

export function BotNewPage() {
  const { t } = useTranslation();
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
                value: limits ? t("botCreate.before.riskLevelValue", { level: t(`risk.level.${limits.level}`, { defaultValue: limits.level }), lev: limits.maxLeverage, pos: limits.maxConcurrentPositions }) : "—",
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
            <FactsList
              rows={[
                { label: t("botCreate.facts.suits"), value: t(`botCreate.suits.${type}`) },
                { label: t("botCreate.facts.yours"), value: yours(type) },
                {
                  label: t("botCreate.facts.realMoney"),
                  value: !desk.loaded ? "—" : liveVenues.length ? t("botCreate.realMoney", { venues }) : t("botCreate.realMoneyNone"),
                },
              ]}
            />
            <div className="oe-card__foot">
              {type === "tradingview" || type === "pine" ? (
                <Button size="sm" onClick={() => navigate(`/bots/${type}`)}>
                  {t(`botCreate.open.${type}`)}
                </Button>
              ) : (
                <>
                  <Button size="sm" variant="secondary" onClick={() => navigate(`/presets?type=${type}`)}>
                    {t("botCreate.fromTemplate")}
                  </Button>
                  <Button size="sm" variant="ghost" onClick={() => navigate(`/bots/${type}/new`)}>
                    {t("botCreate.blank")}
                  </Button>
                </>
              )}
            </div>
          </Panel>
        ))}
      </div>
    </PageFrame>
  );
}

