// "/bots/tradingview": the one TradingView bot's limits, guards, mode, open
// positions and control bar.
import { useTranslation } from "react-i18next";
import { ControlMessageLine, SignalControlBar } from "../../features/bots/ControlBar";
import type { SignalActionEnv } from "../../features/bots/control";
import { LiveModePanel } from "../../features/live";
import { PositionsTable } from "../../features/positions/PositionsTable";
import { positionRows } from "../../features/positions/rows";
import { ChecksPanel, GeneralPanel, GuardsPanel, LimitsPanel, NowPanel } from "../../features/tvbot/TvPanels";
import { TV_KEY, useTvBot } from "../../features/tvbot/useTvBot";
import { useDeskContext } from "../../features/workspace/context";
import { useRoute } from "../../router/hooks";
import { navigate } from "../../router/router";
import { Button } from "../../ui/Button";
import { PageFrame } from "../../ui/PageFrame";

export function TvBotPage() {
  const { t } = useTranslation();
  const { desk, catalog } = useDeskContext();
  const { route } = useRoute();
  const page = useTvBot();
  const status = desk.status;
  const env: SignalActionEnv = {
    desk,
    pageStart: page.start,
    arm: () => void page.armAndStart(),
    currentPath: () => route.path,
    navigate: (p) => navigate(p),
  };
  const rows = positionRows(page.positions, status.marks, status.vaultResetLiveAt);

  const right = (
    <>
      <NowPanel page={page} pilotLeft={page.live.pilotLeft} />
      <ChecksPanel />
    </>
  );

  return (
    <PageFrame
      title={t("page.tvBot")}
      crumbs={[{ label: t("nav.groups.bots"), to: "/bots" }]}
      secondary={
        <Button size="sm" variant="secondary" disabled={!page.canSave} disabledReason={page.blockText ?? undefined} onClick={() => void page.save()}>
          {t("botsTv.save")}
        </Button>
      }
      right={right}
    >
      <div className="oe-tvbot">
        <SignalControlBar row={page.row} env={env} storeBusy={desk.busy} size="sm" startLabel={page.startLabel} startBlockedReason={page.startBlockedReason} />
        <ControlMessageLine id={TV_KEY} />
        <LiveModePanel config={page.saved} mode={page.mode} onModeChange={page.setMode} busy={desk.busy} control={page.live} />
        {page.liveDialog}
        {rows.length > 0 ? (
          <section className="oe-tvbot__positions">
            <h2 className="oe-section__title">{t("table.openPositions")}</h2>
            <PositionsTable rows={rows} onClose={(signalId, kind) => desk.closePosition(signalId, kind)} />
          </section>
        ) : null}
        <div key={page.generation} className="oe-tvbot__form">
          <GeneralPanel page={page} exchanges={catalog.exchanges} />
          <LimitsPanel page={page} />
          <GuardsPanel page={page} />
        </div>
        {page.baseError ? (
          <p className="oe-form__error" role="alert">
            {page.baseError}
          </p>
        ) : null}
        {page.blockText ? (
          <p className="oe-form__error" role="alert">
            {page.blockText}
          </p>
        ) : null}
        {page.saveError ? (
          <p className="oe-form__error" role="alert">
            {page.saveError}
          </p>
        ) : null}
      </div>
    </PageFrame>
  );
}
