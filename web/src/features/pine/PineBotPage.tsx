// "/bots/pine": the one Pine bot's script, inputs, triggers, market, money
// and guards, its control bar, and its runs and results.
import { useCallback } from "react";
import { useTranslation } from "react-i18next";
import { t as tr } from "../../i18n";
import { formatUsdt } from "../../lib/format";
import { useRoute } from "../../router/hooks";
import { navigate } from "../../router/router";
import { Button } from "../../ui/Button";
import { PageFrame } from "../../ui/PageFrame";
import type { FactRow } from "../../ui/Panel";
import { ControlMessageLine, SignalControlBar } from "../bots/ControlBar";
import type { SignalActionEnv } from "../bots/control";
import { LiveModePanel } from "../live";
import { PositionsTable } from "../positions/PositionsTable";
import { positionRows } from "../positions/rows";
import { parseAllowList } from "../tvbot/form";
import { useDeskContext } from "../workspace/context";
import type { CompileInfo, PineForm } from "./form";
import { ChecksPanel, GuardsPanel, InputsPanel, LastRunPanel, MarketPanel, MoneyPanel, NowPanel, ResultsPanel, ScriptPanel, TriggersPanel } from "./PinePanels";
import { PINE_KEY, usePineBot } from "./usePineBot";
import { usePineRuns } from "./usePineRuns";

/** The extra rows of the live terms: what the script will do with real money. */
function pineTermsRows({ form, shown, hash }: { form: PineForm; shown: CompileInfo | null; hash: string }): FactRow[] {
  const mapped = (shown?.triggers ?? []).filter((x) => form.triggers[x.id] && form.triggers[x.id] !== "ignore");
  const exit = (pct: number, input: string) => {
    const parts = [pct > 0 ? `${pct} %` : "", input.trim() ? tr("botsPine.terms.fromInput", { input: input.trim() }) : ""].filter(Boolean);
    return parts.length ? parts.join(" · ") : tr("botsPine.terms.off");
  };
  return [
    { label: tr("botsPine.hashLabel"), value: hash ? hash.slice(0, 12) : "—" },
    mapped.length
      ? { label: tr("botsPine.terms.triggers"), value: mapped.map((x) => `${x.title} → ${tr(`botsPine.action.${form.triggers[x.id]}`)}`).join(" · ") }
      : { label: tr("botsPine.terms.triggers"), value: tr("botsPine.terms.noneMapped"), tone: "warn" },
    { label: tr("botsPine.panel.market"), value: `${parseAllowList(form.symbols).join(", ")} · ${form.timeframe}` },
    { label: tr("botsPine.terms.exits"), value: `${tr("botsPine.field.stop")} ${exit(form.stopPct, form.stopInput)} · ${tr("botsPine.field.target")} ${exit(form.takeProfitPct, form.targetInput)}` },
    { label: tr("botsPine.field.budget"), value: `${formatUsdt(form.budgetUsdt)} · ${tr("botsPine.field.maxSize")} ${formatUsdt(form.maxSizeUsdt)}` },
  ];
}

export function PineBotPage() {
  const { t } = useTranslation();
  const { desk } = useDeskContext();
  const { route } = useRoute();
  const page = usePineBot(useCallback(pineTermsRows, []));
  const runs = usePineRuns(!!page.saved);
  const status = desk.status;
  const env: SignalActionEnv = {
    desk,
    pageStart: page.start,
    arm: () => void page.armAndStart(),
    currentPath: () => route.path,
    navigate: (p) => navigate(p),
  };
  const rows = positionRows(page.positions, status.marks, status.vaultResetLiveAt);
  const running = page.row.running;
  const changedWhileArmed = page.armed && !!page.built && page.unsaved;

  return (
    <PageFrame
      title={t("page.pineBot")}
      crumbs={[{ label: t("nav.groups.bots"), to: "/bots" }]}
      secondary={
        <Button size="sm" variant="secondary" disabled={!page.canSave} disabledReason={page.blockText ?? undefined} onClick={() => void page.save()}>
          {t("botsPine.save")}
        </Button>
      }
      right={
        <>
          <NowPanel page={page} status={runs.status} />
          <LastRunPanel status={runs.status} />
          <ChecksPanel />
        </>
      }
    >
      <div className="oe-tvbot oe-pine">
        <SignalControlBar row={page.row} env={env} storeBusy={desk.busy} size="sm" startLabel={page.startLabel} startBlockedReason={page.startBlockedReason} />
        <ControlMessageLine id={PINE_KEY} />
        <LiveModePanel config={page.saved} mode={page.mode} onModeChange={page.setMode} busy={desk.busy} control={page.live} />
        {page.liveDialog}
        {!running && page.blockText ? (
          <p className="oe-pine__banner" data-tone="warn">
            {t("botsPine.banner.blocked", { reason: page.blockText })}
          </p>
        ) : null}
        {page.savedLive && !page.armed ? <p className="oe-pine__banner" data-tone="warn">{t("botsPine.banner.notArmed")}</p> : null}
        {changedWhileArmed ? (
          <p className="oe-pine__banner" data-tone="danger" role="alert">
            {t("botsPine.banner.armedChanged")}
          </p>
        ) : null}
        {rows.length > 0 ? (
          <section className="oe-tvbot__positions">
            <h2 className="oe-section__title">{t("table.openPositions")}</h2>
            <PositionsTable rows={rows} onClose={(signalId, kind) => desk.closePosition(signalId, kind)} />
          </section>
        ) : null}
        <div key={page.generation} className="oe-tvbot__form">
          <ScriptPanel page={page} />
          <InputsPanel page={page} />
          <TriggersPanel page={page} />
          <MarketPanel page={page} />
          <MoneyPanel page={page} />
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
        {page.saved ? <ResultsPanel page={page} results={runs.results} error={runs.resultsError} /> : null}
      </div>
    </PageFrame>
  );
}
