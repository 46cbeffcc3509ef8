// "Real vs paper": the real fills of a live strategy bot beside the fills the
// app simulated, with slippage and delay.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { DASH, formatClockTime, formatNumber, formatPrice, formatSigned, formatSignedUsdt, formatUsdt, toneOf } from "../../lib/format";
import { usePoll } from "../../lib/poll";
import { DataTable, type Column } from "../../ui/controls/DataTable";
import { FactsList, Panel } from "../../ui/Panel";
import { useNow } from "../../ui/useNow";
import * as api from "../strategy/api";
import type { LiveReport, LiveReportRow } from "./strategyTypes";

export const LIVE_REPORT_EVERY_MS = 10_000;

const ORDER_KEYS: Record<LiveReportRow["kind"], string> = {
  open: "botDetail.report.kind.open",
  reduce: "botDetail.report.kind.reduce",
  close: "botDetail.report.kind.close",
  external: "botDetail.report.kind.external",
};

export function StrategyLiveReport({ botId }: { botId: string }) {
  const { t } = useTranslation();
  const now = useNow(30_000);
  const [report, setReport] = useState<LiveReport | null>(null);
  usePoll(
    async (alive) => {
      try {
        const r = await api.strategyLiveReport(botId);
        if (alive() && r && typeof r === "object") setReport(r);
      } catch {
        // The next round tries again.
      }
    },
    LIVE_REPORT_EVERY_MS,
    "after",
    true,
    [botId],
  );
  if (!report) return <p role="status">{t("workspace.loading")}</p>;
  const s = report.summary;
  const columns: Column<LiveReportRow>[] = [
    { id: "time", header: t("botDetail.time"), cell: (r) => formatClockTime(r.ts, now) },
    { id: "cycle", header: t("botDetail.report.cycle"), priority: 3, cell: (r) => `#${r.seq}` },
    { id: "side", header: t("table.side"), cell: (r) => t(r.side === "sell" ? "botDetail.sell" : "botDetail.buy") },
    { id: "order", header: t("botDetail.order"), priority: 2, cell: (r) => t(ORDER_KEYS[r.kind] ?? "botDetail.report.kind.external") },
    { id: "qty", header: t("botDetail.report.realQty"), numeric: true, cell: (r) => formatNumber(r.realQty, { minimumFractionDigits: 6, maximumFractionDigits: 6 }) },
    { id: "real", header: t("botDetail.report.realPrice"), numeric: true, cell: (r) => formatPrice(r.realPrice) },
    { id: "sim", header: t("botDetail.report.simPrice"), numeric: true, cell: (r) => (r.simPrice === null ? DASH : formatPrice(r.simPrice)) },
    {
      id: "slip",
      header: t("botDetail.report.slippage"),
      numeric: true,
      keep: true,
      cell: (r) => (r.slippageBps === null ? DASH : t("botDetail.report.bps", { value: formatSigned(r.slippageBps, 1) })),
      tone: (r) => (r.slippageBps === null ? undefined : toneOf(-r.slippageBps)),
    },
    { id: "cost", header: t("botDetail.report.cost"), numeric: true, priority: 2, cell: (r) => (r.slippageUsdt === null ? DASH : formatSignedUsdt(r.slippageUsdt)) },
    { id: "delay", header: t("botDetail.report.delay"), numeric: true, priority: 3, cell: (r) => (r.delayS === null ? DASH : `${formatNumber(r.delayS, { maximumFractionDigits: 0 })} s`) },
  ];
  return (
    <>
      <Panel title={t("botDetail.report.title")}>
        <FactsList
          rows={[
            {
              label: t("botDetail.report.avgSlippage"),
              value: s.avgSlippageBps === null ? DASH : t("botDetail.report.bps", { value: formatSigned(s.avgSlippageBps, 1) }),
              tone: s.avgSlippageBps !== null && s.avgSlippageBps > 0 ? "down" : undefined,
            },
            { label: t("botDetail.report.slippageCost"), value: formatSignedUsdt(s.slippageUsdt) },
            { label: t("botDetail.report.fees"), value: formatUsdt(-Math.abs(s.feesEstUsdt)) },
            { label: t("botDetail.report.avgDelay"), value: s.avgDelayS === null ? DASH : `${formatNumber(s.avgDelayS, { maximumFractionDigits: 0 })} s` },
            { label: t("botDetail.report.matched"), value: `${s.matched} / ${s.matched + s.unmatched}` },
          ]}
        />
        <p className="oe-muted">{t("botDetail.report.note")}</p>
      </Panel>
      <DataTable label={t("botDetail.tabs.real")} columns={columns} rows={report.rows} rowKey={(r) => `${r.ts}:${r.seq}:${r.kind}`} empty={t("botDetail.report.none")} />
    </>
  );
}
