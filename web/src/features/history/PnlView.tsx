// The P&L view over a selection of closed trades: the scope switch, the KPI
// tiles and the trades table; the page puts its chart and groups between.
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { vetoReasonText } from "../../bridge/errors";
import { hasKey, t as translate } from "../../i18n";
import { DASH, formatClockTime, formatNumber, formatPrice, formatSigned, formatSignedPercent, formatSignedUsdt, formatUsdt, toneOf, withPercent } from "../../lib/format";
import { LiveChip, ManualChip, RecalculatedChip } from "../../ui/Chip";
import { DataTable, type Column } from "../../ui/controls/DataTable";
import { MetricGrid, MetricTile, SectionHeader } from "../../ui/controls/basic";
import { Segmented } from "../../ui/controls/Segmented";
import { useArrivals } from "../../ui/motion";
import { Tooltip } from "../../ui/Tooltip";
import { TweenedUsdt } from "../../ui/Tweened";
import { tradeStats, utcDayStart } from "../../data/trades/stats";
import type { PnlScope } from "../../data/trades/store";
import type { TradeRecord } from "../../data/trades/types";
import { fundingEffect, hasFundingInfo, tpName } from "./filters";

// The comparable ledger assumes these round-trip fees and funding.
const LEDGER_FEES = 0.001;
const LEDGER_FUNDING = 0.0002;
const EXIT_TIPS = new Set(["trigger", "breakeven", "horizon", "max_loss", "exchangeClosed", "keyResetBookClose", "veto", "unprotected", "liquidation", "stopped"]);

const labelOr = (key: string, raw: string) => (hasKey(key) ? translate(key) : raw);
export const kindLabel = (k: string) => labelOr(`bots.kind.${k}`, k);
export const exitLabel = (r: string) => labelOr(`pnl.exit.${r}`, r);

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const pct2 = (v: number) => formatNumber(v * 100, { minimumFractionDigits: 2 });

export function tradeDetails(tr: TradeRecord, t: (k: string, o?: Record<string, unknown>) => string): string {
  const parts: string[] = [];
  if (tr.tpTarget !== undefined && tr.tpTarget !== null) {
    parts.push(t("bots.position.target", { target: tpName(tr.tpTarget, t("bots.tp.custom")) }));
    if (tr.tpFallbackFrom) parts.push(t("bots.position.fallback", { from: tpName(tr.tpFallbackFrom, t("bots.tp.custom")), to: tpName(tr.tpTarget, t("bots.tp.custom")) }));
  }
  if (finite(tr.frAtOpen)) parts.push(`FR ${withPercent(formatNumber(tr.frAtOpen, { minimumFractionDigits: 3, maximumFractionDigits: 3 }))}`);
  if (finite(tr.ldAtOpen)) parts.push(`LD ${formatUsdt(tr.ldAtOpen, 0)}`);
  if (tr.live && finite(tr.fillEntry) && finite(tr.fillExit)) parts.push(t("pnl.fill", { entry: formatPrice(tr.fillEntry), exit: formatPrice(tr.fillExit) }));
  if (tr.live && finite(tr.commissionUsdt)) parts.push(t("pnl.commission", { amount: formatNumber(tr.commissionUsdt, { minimumFractionDigits: 2, maximumFractionDigits: 2 }) }));
  return parts.length ? parts.join(" · ") : DASH;
}

function exitTip(tr: TradeRecord, t: (k: string) => string): string | null {
  if (tr.exitReason === "veto" && (tr.vetoReasonCode || tr.vetoReasonText)) {
    const code = tr.vetoReasonCode ?? "";
    if (code && hasKey(`bots.vetoReason.${code}`)) return t(`bots.vetoReason.${code}`);
    return tr.vetoReasonText || vetoReasonText(code);
  }
  return EXIT_TIPS.has(tr.exitReason) ? t(`pnl.exitTooltip.${tr.exitReason}`) : null;
}

export function TradesTable({ trades, now }: { trades: TradeRecord[]; now: number }) {
  const { t } = useTranslation();
  const fresh = useArrivals(trades.map((tr) => String(tr.id)));
  const withFunding = trades.some(hasFundingInfo);
  const cols: Column<TradeRecord>[] = [
    { id: "closed", header: t("table.closedAt"), cell: (tr) => formatClockTime(tr.closedAt, now) },
    {
      id: "symbol",
      header: t("table.symbol"),
      keep: true,
      cell: (tr) => (
        <span className="oe-cellchips">
          {tr.symbol}
          {tr.live ? <LiveChip /> : null}
          {tr.manual ? <ManualChip signalId={tr.signalId} /> : null}
          {tr.booked ? (
            <RecalculatedChip
              title={t("pnl.recalculatedTip", {
                reason: exitLabel(tr.booked.exitReason),
                pnl: formatSignedPercent(tr.booked.pnlPct),
                time: formatClockTime(tr.booked.closedAt, now),
              })}
            />
          ) : null}
        </span>
      ),
    },
    { id: "side", header: t("table.side"), cell: (tr) => t(`signalDesk.direction.${tr.direction === "short" ? "short" : "long"}`) },
    { id: "bot", header: t("table.bot"), priority: 2, cell: (tr) => kindLabel(tr.botKind) },
    {
      id: "exit",
      header: t("table.exitReason"),
      priority: 2,
      cell: (tr) => {
        const tip = exitTip(tr, t);
        const text = exitLabel(tr.exitReason);
        return tip ? (
          <Tooltip content={tip} focusable>
            <span className="oe-hint">{text}</span>
          </Tooltip>
        ) : (
          text
        );
      },
    },
    { id: "pct", header: t("table.pnlPct"), numeric: true, cell: (tr) => formatSignedPercent(tr.pnlPct), tone: (tr) => toneOf(tr.pnlPct) },
    {
      id: "usdt",
      header: t("table.pnlUsdt"),
      headerTip: t("pnl.accountScaleTooltip"),
      numeric: true,
      keep: true,
      cell: (tr) => formatSigned(tr.pnlUsdt ?? tr.pnlQuote),
      tone: (tr) => toneOf(tr.pnlUsdt ?? tr.pnlQuote),
    },
    ...(withFunding
      ? [
          {
            id: "funding",
            header: t("pnl.col.funding"),
            headerTip: t("pnl.col.fundingTip"),
            numeric: true,
            priority: 2 as const,
            cell: (tr: TradeRecord) => {
              if (tr.fundingMissing === true)
                return (
                  <Tooltip content={t("pnl.fundingMissingTip")} focusable>
                    <span className="oe-muted">{t("pnl.fundingMissing")}</span>
                  </Tooltip>
                );
              const e = fundingEffect(tr);
              return e === null ? DASH : formatSignedPercent(e, 3);
            },
            tone: (tr: TradeRecord) => {
              const e = tr.fundingMissing === true ? null : fundingEffect(tr);
              return e === null ? undefined : toneOf(e, 3);
            },
          },
        ]
      : []),
    { id: "entry", header: t("table.entry"), detailOnly: true, cell: (tr) => formatPrice(tr.entry) },
    { id: "exitPrice", header: t("table.exit"), detailOnly: true, cell: (tr) => formatPrice(tr.exit) },
    { id: "leverage", header: t("table.leverage"), detailOnly: true, cell: (tr) => (finite(tr.leverage) ? `${formatNumber(tr.leverage)}x` : DASH) },
    {
      id: "ledger",
      header: t("pnl.col.ledger"),
      detailOnly: true,
      cell: (tr) =>
        finite(tr.unleveredNetPct) ? (
          <Tooltip
            focusable
            content={hasFundingInfo(tr) ? t("pnl.ledgerHeldCostsTooltip") : t("pnl.ledgerComparableTooltip", { fees: pct2(LEDGER_FEES), funding: pct2(LEDGER_FUNDING) })}
          >
            <span className="oe-hint">{formatSignedPercent(tr.unleveredNetPct)}</span>
          </Tooltip>
        ) : (
          DASH
        ),
    },
    { id: "details", header: t("table.details"), detailOnly: true, wrap: true, cell: (tr) => tradeDetails(tr, t) },
  ];
  return (
    <DataTable<TradeRecord>
      label={t("pnl.tradesTitle")}
      columns={cols}
      rows={trades}
      rowKey={(tr) => String(tr.id)}
      fresh={fresh}
      empty={t("pnl.noTrades")}
    />
  );
}

export interface PnlViewProps {
  trades: TradeRecord[] | null;
  now: number;
  split: boolean;
  scope: PnlScope;
  onScope: (s: PnlScope) => void;
  testnet: boolean;
  exportedTo: string | null;
  exportError: string | null;
  /** Shown between the tiles and the trades table. */
  between?: ReactNode;
}

export function PnlView({ trades, now, split, scope, onScope, testnet, exportedTo, exportError, between }: PnlViewProps) {
  const { t } = useTranslation();
  const s = trades ? tradeStats(trades, utcDayStart(now)) : null;
  const n = s ? s.wins + s.losses : 0;
  const bestWorst = (tr: TradeRecord | null) =>
    tr ? { value: formatSignedUsdt(tr.pnlQuote), tone: toneOf(tr.pnlQuote), note: `${tr.symbol} · ${formatClockTime(tr.closedAt, now)}` } : { value: DASH };
  const best = bestWorst(s?.best ?? null);
  const worst = bestWorst(s?.worst ?? null);
  const dd = s && s.maxDrawdownQuote >= 0.005 ? -s.maxDrawdownQuote : null;
  const tiles = [
    <MetricTile key="net" label={t("pnl.net")} value={s ? <TweenedUsdt value={s.netPnlQuote} /> : null} tone={s ? toneOf(s.netPnlQuote) : undefined} />,
    <MetricTile
      key="win"
      label={t("pnl.winRate")}
      value={s ? (n === 0 ? DASH : t("pnl.winRateValue", { pct: formatNumber((s.wins / n) * 100, { minimumFractionDigits: 1, maximumFractionDigits: 1 }), n })) : null}
    />,
    <MetricTile key="pf" label={t("pnl.profitFactor")} value={s ? (s.profitFactor === null ? DASH : formatNumber(s.profitFactor, { minimumFractionDigits: 2, maximumFractionDigits: 2 })) : null} />,
    <MetricTile key="dd" label={t("pnl.maxDrawdown")} value={s ? (dd === null ? formatUsdt(0) : formatSignedUsdt(dd)) : null} tone={dd === null ? undefined : "down"} />,
    <MetricTile key="trades" label={t("pnl.trades")} value={s ? formatNumber(s.totalTrades) : null} />,
    <MetricTile
      key="avg"
      label={t("pnl.avgTrade")}
      value={s ? (s.totalTrades === 0 ? DASH : formatSignedUsdt(s.avgPnlQuote)) : null}
      tone={s && s.totalTrades ? toneOf(s.avgPnlQuote) : undefined}
      note={s && s.totalTrades ? formatSignedPercent(s.avgPnlPct) : undefined}
    />,
    <MetricTile key="best" label={t("pnl.bestTrade")} value={s ? best.value : null} tone={best.tone} note={best.note} />,
    <MetricTile key="worst" label={t("pnl.worstTrade")} value={s ? worst.value : null} tone={worst.tone} note={worst.note} />,
  ];
  return (
    <div className="oe-pnlview">
      {exportedTo ? <p className="oe-muted oe-history__export">{t("pnl.exportedTo", { path: exportedTo })}</p> : null}
      {exportError ? (
        <p className="oe-note oe-history__export" data-tone="error" role="alert">
          {exportError}
        </p>
      ) : null}
      {split ? (
        <div className="oe-pnlview__scope">
          <Segmented<PnlScope>
            label={t("pnl.scope.label")}
            value={scope}
            onChange={onScope}
            options={[
              { value: "simulated", label: t("pnl.scope.simulated") },
              { value: "real", label: testnet ? t("pnl.scope.realTestnet") : t("pnl.scope.real"), indicator: "var(--oe-live)" },
            ]}
          />
        </div>
      ) : null}
      <MetricGrid minTile={140} label={t("pnl.kpis")}>
        {tiles}
      </MetricGrid>
      {between}
      <SectionHeader title={t("pnl.tradesTitle")} count={trades ? trades.length : null}>
        {trades ? <TradesTable trades={trades} now={now} /> : <DataTable label={t("pnl.tradesTitle")} columns={[]} rows={[]} rowKey={() => ""} loading skeletonRows={4} />}
      </SectionHeader>
    </div>
  );
}
