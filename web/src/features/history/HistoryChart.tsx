// "Net P&L over time": the running net after each closed trade and the net of
// each UTC day, drawn from the selection.
import { useTranslation } from "react-i18next";
import { formatDate, formatSignedUsdt } from "../../lib/format";
import { currentLocale } from "../../i18n";
import { dailyNet, equityCurve } from "../../data/trades/stats";
import type { TradeRecord } from "../../data/trades/types";
import { DAILY_BARS, dailyBars, linePlot } from "./filters";

export const utcDayText = (ms: number, withYear = false) => formatDate(ms, currentLocale(), { utc: true, year: withYear });

export function HistoryChart({ trades }: { trades: readonly TradeRecord[] }) {
  const { t } = useTranslation();
  const curve = equityCurve(trades);
  const plot = linePlot(curve);
  if (!plot) return <p className="oe-muted">{t("history.chart.tooFew")}</p>;
  const { bars, cut } = dailyBars(dailyNet(trades));
  const tone = plot.up ? "up" : "down";
  const line = plot.points.map((p) => `${p.x},${p.y}`).join(" ");
  const first = plot.points[0];
  const end = plot.points[plot.points.length - 1];
  const area = `${first.x},${plot.zeroY} ${line} ${end.x},${plot.zeroY}`;
  const last = curve[curve.length - 1];
  return (
    <div className="oe-hchart">
      <div className="oe-hchart__line">
        <div className="oe-hchart__axis" aria-hidden="true">
          <span>{formatSignedUsdt(plot.high)}</span>
          <span>{formatSignedUsdt(plot.low)}</span>
        </div>
        <svg className="oe-hchart__plot" viewBox="0 0 100 100" preserveAspectRatio="none" role="img" aria-label={t("history.chart.lineLabel", { value: formatSignedUsdt(last.value) })} data-tone={tone}>
          <polygon className="oe-hchart__area" points={area} />
          <line className="oe-hchart__zero" x1="0" x2="100" y1={plot.zeroY} y2={plot.zeroY} />
          <polyline className="oe-hchart__path" points={line} />
        </svg>
      </div>
      <div className="oe-hchart__daily">
        <span className="oe-hchart__dailylabel">{cut ? t("history.chart.dailyLast", { count: DAILY_BARS }) : t("history.chart.daily")}</span>
        <div className="oe-hchart__bars" role="img" aria-label={t("history.chart.barsLabel", { count: bars.length })}>
          {bars.map((b) => (
            <span key={b.day} className="oe-hchart__slot" title={`${utcDayText(b.day)} · ${formatSignedUsdt(b.net)} · ${t("history.chart.tradesN", { count: b.trades })}`}>
              {b.height > 0 ? <span className="oe-hchart__bar" data-tone={b.net > 0 ? "up" : "down"} style={{ height: `${b.height}%` }} /> : null}
            </span>
          ))}
        </div>
      </div>
      <div className="oe-hchart__dates">
        <span>{utcDayText(curve[0].ts)}</span>
        <span>{utcDayText(last.ts)}</span>
      </div>
    </div>
  );
}
