// "/bots/tradingview": the one TradingView bot's limits, guards, mode, open
// positions and control bar.
import { useTranslation } from "react-i18next";
import { SignalBotFrame } from "../../features/tvbot/SignalBotFrame";
import { EntryMarginBanner } from "../../features/tvbot/SignalPanels";
import { ChecksPanel, GeneralPanel, GuardsPanel, LimitsPanel, NowPanel } from "../../features/tvbot/TvPanels";
import { TV_KEY, useTvBot } from "../../features/tvbot/useTvBot";
import { useDeskContext } from "../../data/workspace/context";

export function TvBotPage() {
  const { t } = useTranslation();
  const { catalog } = useDeskContext();
  const page = useTvBot();

  return (
    <SignalBotFrame
      title={t("page.tvBot")}
      saveLabel={t("botsTv.save")}
      controlKey={TV_KEY}
      className="oe-tvbot"
      page={page}
      right={
        <>
          <NowPanel page={page} pilotLeft={page.live.pilotLeft} />
          <ChecksPanel />
        </>
      }
      banners={<EntryMarginBanner entry={page.entry} textKey="botsTv.maxSize.overCap" />}
      form={
        <>
          <GeneralPanel page={page} exchanges={catalog.exchanges} />
          <LimitsPanel page={page} />
          <GuardsPanel page={page} />
        </>
      }
    />
  );
}
