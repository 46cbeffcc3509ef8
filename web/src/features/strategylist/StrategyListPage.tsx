// "/bots/dca" and "/bots/grid": the bots of one strategy kind, their facts,
// the strategy budget and breaker, and the export of their cycles and fills.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { rawErrorText, strategyErrorText } from "../../bridge/errors";
import { formatNumber, formatSignedUsdt, formatUsdt, toneOf } from "../../lib/format";
import { navigate } from "../../router/router";
import { Button } from "../../ui/Button";
import { DataTable } from "../../ui/controls/DataTable";
import { EmptyState } from "../../ui/controls/basic";
import { PageFrame } from "../../ui/PageFrame";
import { FactsList, Panel } from "../../ui/Panel";
import { BotsAtAGlance } from "../bots/Glance";
import { useStrategyControls } from "../live/strategy";
import { TrendPanel } from "../trend/TrendViews";
import { useDeskContext } from "../workspace/context";
import { usePendingDeletes } from "../bots/pending";
import * as api from "../strategy/api";
import { StrategyRiskPanel } from "../strategy/RiskPanel";
import { acceptsCycles, type StrategyBotView } from "../strategy/types";
import { paperTotal, StrategyBotsTable } from "./StrategyBotsTable";

const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

export interface KindFacts {
  bots: number;
  running: number;
  openCycles: number;
  budget: number;
  total: number;
}

export function kindFacts(list: readonly StrategyBotView[]): KindFacts {
  return {
    bots: list.length,
    running: list.filter((b) => acceptsCycles(b)).length,
    openCycles: list.filter((b) => b.openCycle).length,
    budget: list.reduce((s, b) => s + (num(b.budget) ?? 0), 0),
    total: list.reduce((s, b) => s + (paperTotal(b).quote ?? 0), 0),
  };
}

export function StrategyListPage({ kind }: { kind: "dca" | "grid" }) {
  const { t } = useTranslation();
  const ctx = useDeskContext();
  const { strategy, desk, liveViews, pnl } = ctx;
  const pending = usePendingDeletes();
  const controls = useStrategyControls();
  const [exported, setExported] = useState<{ ok: boolean; text: string } | null>(null);
  const dca = kind === "dca";
  const bots = (strategy.bots ?? []).filter((b) => b.kind === kind && !pending.has(b.id));
  const facts = kindFacts(bots);

  const exportCsv = async () => {
    try {
      const r = await api.strategyExportCsv();
      setExported({ ok: true, text: t("strategyPages.list.exported", { path: [r.cyclesPath, r.fillsPath].join(" · ") }) });
    } catch (err) {
      setExported({ ok: false, text: strategyErrorText(rawErrorText(err, "storeReadFailed")) });
    }
  };

  const presetsButton = (
    <Button size="sm" variant="secondary" onClick={() => navigate(`/presets?type=${kind}`)}>
      {t(dca ? "strategyPages.list.dcaPresets" : "strategyPages.list.gridPresets")}
    </Button>
  );

  let main;
  if (strategy.bots === null && !strategy.loadError) {
    main = <DataTable label={t(dca ? "nav.dcaBots" : "nav.gridBots")} columns={[{ id: "name", header: t("botsList.col.name"), cell: () => null }]} rows={[]} rowKey={() => ""} loading skeletonRows={4} />;
  } else if (bots.length === 0) {
    main = strategy.bots === null ? null : <EmptyState title={t(dca ? "strategyPages.list.noneDca" : "strategyPages.list.noneGrid")} detail={t("strategyPages.list.noneLine")} actions={presetsButton} />;
  } else {
    main = (
      <>
        {exported ? (
          <p className="oe-muted" data-tone={exported.ok ? undefined : "error"} role="status">
            {exported.text}
          </p>
        ) : null}
        <StrategyBotsTable rows={bots} controls={controls} showType={false} liveViews={liveViews} />
      </>
    );
  }

  return (
    <PageFrame
      title={t(dca ? "nav.dcaBots" : "nav.gridBots")}
      crumbs={[{ label: t("nav.groups.bots"), to: "/bots" }]}
      primary={
        <Button size="sm" onClick={() => navigate(`/bots/${kind}/new`)}>
          {t(dca ? "page.dcaNew" : "page.gridNew")}
        </Button>
      }
      secondary={
        <>
          {presetsButton}
          {bots.length > 0 ? (
            <Button size="sm" variant="secondary" onClick={() => void exportCsv()}>
              {t("strategyPages.list.export")}
            </Button>
          ) : null}
        </>
      }
      right={
        <>
          <TrendPanel />
          <Panel title={t(dca ? "nav.dcaBots" : "nav.gridBots")}>
            <FactsList
              rows={[
                { label: t("botsList.facts.bots"), value: formatNumber(facts.bots) },
                { label: t("botsList.facts.running"), value: formatNumber(facts.running) },
                { label: t("botsList.facts.openCycles"), value: formatNumber(facts.openCycles) },
                { label: t("botsList.facts.budgetTotal"), value: formatUsdt(facts.budget) },
                { label: t("strategyPages.table.total"), value: formatSignedUsdt(facts.total), tone: toneOf(facts.total) },
                { label: t("strategyPages.list.liveOrders"), value: t("strategyPages.list.liveOrdersValue") },
              ]}
            />
          </Panel>
          <StrategyRiskPanel strategy={strategy} />
        </>
      }
    >
      {strategy.loadError ? (
        <div className="oe-banner" data-tone="danger" role="alert">
          {strategy.loadError}
        </div>
      ) : null}
      <BotsAtAGlance scope={kind} loaded={desk.loaded} status={desk.status} rows={[]} strategyBots={strategy.bots ? bots : null} liveViews={liveViews} byBot={pnl.byBot} />
      {main}
      {controls.dialog}
    </PageFrame>
  );
}
