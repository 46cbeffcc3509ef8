// "/bots/pine": the one Pine bot's script, inputs, triggers, market, money
// and guards, its control bar, and its runs and results.
import { useCallback } from "react";
import { useTranslation } from "react-i18next";
import { t as tr } from "../../i18n";
import { formatNumber, formatUsdt, withPercent } from "../../lib/format";
import type { FactRow } from "../../ui/Panel";
import { parseAllowList } from "../tvbot/form";
import { SignalBotFrame } from "../tvbot/SignalBotFrame";
import { EntryMarginBanner } from "../tvbot/SignalPanels";
import type { CompileInfo, PineForm } from "./form";
import { ChecksPanel, GuardsPanel, InputsPanel, LastRunPanel, MarketPanel, MoneyPanel, NowPanel, ResultsPanel, ScriptPanel, TriggersPanel } from "./PinePanels";
import { PINE_KEY, usePineBot } from "./usePineBot";
import { usePineRuns } from "./usePineRuns";

/** The extra rows of the live terms: what the script will do with real money. */
function pineTermsRows({ form, shown, hash }: { form: PineForm; shown: CompileInfo | null; hash: string }): FactRow[] {
  const mapped = (shown?.triggers ?? []).filter((x) => form.triggers[x.id] && form.triggers[x.id] !== "ignore");
  const exit = (pct: number, input: string) => {
    const parts = [pct > 0 ? withPercent(formatNumber(pct)) : "", input.trim() ? tr("botsPine.terms.fromInput", { input: input.trim() }) : ""].filter(Boolean);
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
  const page = usePineBot(useCallback(pineTermsRows, []));
  const runs = usePineRuns(!!page.saved);
  const running = page.row.running;
  const changedWhileArmed = page.armed && !!page.built && page.unsaved;

  return (
    <SignalBotFrame
      title={t("page.pineBot")}
      saveLabel={t("botsPine.save")}
      controlKey={PINE_KEY}
      className="oe-tvbot oe-pine"
      page={page}
      right={
        <>
          <NowPanel page={page} status={runs.status} />
          <LastRunPanel status={runs.status} />
          <ChecksPanel />
        </>
      }
      banners={
        <>
          {!running && page.blockText ? (
            <p className="oe-pine__banner" data-tone="warn">
              {t("botsPine.banner.blocked", { reason: page.blockText })}
            </p>
          ) : null}
          <EntryMarginBanner entry={page.entry} textKey="botsPine.maxSize.overCap" />
          {page.savedLive && !page.armed ? <p className="oe-pine__banner" data-tone="warn">{t("botsPine.banner.notArmed")}</p> : null}
          {changedWhileArmed ? (
            <p className="oe-pine__banner" data-tone="danger" role="alert">
              {t("botsPine.banner.armedChanged")}
            </p>
          ) : null}
        </>
      }
      form={
        <>
          <ScriptPanel page={page} />
          <InputsPanel page={page} />
          <TriggersPanel page={page} />
          <MarketPanel page={page} />
          <MoneyPanel page={page} />
          <GuardsPanel page={page} />
        </>
      }
    >
      {page.saved ? <ResultsPanel page={page} results={runs.results} error={runs.resultsError} /> : null}
    </SignalBotFrame>
  );
}
