// The market trend's pieces: the header chip, the list pages' panel and the
// banner of the strategy form and the bots list. Information only.
import { useTranslation } from "react-i18next";
import { formatPrice, formatSignedPercent } from "../../lib/format";
import { Link } from "../../router/hooks";
import { FactsList, Panel } from "../../ui/Panel";
import { Tooltip } from "../../ui/Tooltip";
import { useMarketTrend } from "./store";
import type { MarketTrend } from "./types";

export const TREND_FAQ = "/faq?s=market-trend";

export function TrendChip() {
  const { t } = useTranslation();
  const { trend } = useMarketTrend();
  if (!trend || typeof trend.change30dPct !== "number") return null;
  const change = trend.change30dPct;
  return (
    <Tooltip content={t("trend.chipTooltip")} placement="bottom">
      <Link to="/bots" className="oe-trendchip" data-tone={change > 0 ? "up" : change < 0 ? "down" : "flat"}>
        {t("trend.chip", { change: formatSignedPercent(change, 1) })}
      </Link>
    </Tooltip>
  );
}

export function TrendPanel() {
  const { t } = useTranslation();
  const { trend, error } = useMarketTrend();
  return (
    <Panel title={t("trend.panel.title")}>
      {trend ? (
        <>
          <FactsList
            rows={[
              { label: t("trend.panel.close"), value: formatPrice(trend.close) },
              { label: t("trend.panel.sma50"), value: formatPrice(trend.sma50) },
              { label: t("trend.panel.gap"), value: formatSignedPercent(trend.gapPct, 2) },
              { label: t("trend.panel.change30d"), value: formatSignedPercent(trend.change30dPct, 1) },
            ]}
          />
          <Link to={TREND_FAQ}>{t("trend.howRead")}</Link>
        </>
      ) : error ? (
        <p className="oe-muted">{error}</p>
      ) : (
        <p className="oe-muted">{t("trend.loading")}</p>
      )}
    </Panel>
  );
}

/** Whether the trend runs against a bot that opens only longs or only shorts. */
export function trendWarns(trend: MarketTrend, long: boolean, short: boolean): "down" | "up" | null {
  if (trend.state === "down" && long && !short) return "down";
  if (trend.state === "up" && short && !long) return "up";
  return null;
}

export function TrendFormBanner({ long, short, gate }: { long: boolean; short: boolean; gate?: { on: boolean; set: (on: boolean) => void } }) {
  const { t } = useTranslation();
  const { trend } = useMarketTrend();
  if (!trend) return null;
  const warns = trendWarns(trend, long, short);
  const values = { gap: formatSignedPercent(trend.gapPct, 2), count: trend.days };
  return (
    <div className="oe-banner oe-trendbanner" data-tone={warns ? "warn" : "info"} role={warns ? "alert" : undefined}>
      <p>
        {warns === "down" ? t("trend.banner.downLong", values) : warns === "up" ? t("trend.banner.upShort", values) : t("trend.banner.neutral", values)}{" "}
        <Link to={TREND_FAQ}>{t("trend.howRead")}</Link>
        {warns === "down" && gate ? (
          gate.on ? (
            <>
              {" · "}
              {t("trend.banner.gateOn")}
            </>
          ) : (
            <>
              {" · "}
              <button type="button" className="oe-linkbtn" onClick={() => gate.set(true)}>
                {t("trend.banner.gateOff")}
              </button>
            </>
          )
        ) : null}
      </p>
    </div>
  );
}
