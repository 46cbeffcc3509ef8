// What the back end's preview says of a configuration: its capital, budget
// check and warnings, the ladder or grid figures, and the simulated costs.
import { useTranslation } from "react-i18next";
import { hasKey } from "../../i18n";
import { DASH, formatNumber, formatPercent, formatPrice, withPercent } from "../../lib/format";
import { DataTable, type Column } from "../../ui/controls/DataTable";
import { SectionHeader } from "../../ui/controls/basic";
import { FactsList, Panel, type FactRow } from "../../ui/Panel";
import { failureText, money2, ordersAtStartText, verdictText } from "./texts";
import { stopPlanLines } from "./stopPlan";
import type { DcaRung, FormConfig, GridLevel, StrategyPreview } from "./types";

const usdt = (v: number | null | undefined) => (typeof v === "number" && Number.isFinite(v) ? `${money2(v)} USDT` : DASH);
const num3 = (v: number | null | undefined) => (typeof v === "number" && Number.isFinite(v) ? formatNumber(v, { maximumFractionDigits: 3 }) : DASH);
const pct3 = (v: number | null | undefined) => withPercent(num3(v));
/** A quantity to 6 significant digits, in the language's digits. */
const qty6 = (v: number) => formatNumber(v, { maximumSignificantDigits: 6 });

export function warningText(t: (k: string) => string, code: string): string {
  const key = `strategy.warnings.${code}`;
  return hasKey(key) ? t(key) : code;
}

export interface SummaryProps {
  preview: StrategyPreview | null;
  error: string | null;
  config: FormConfig;
  available: number | null;
  minBudget: number | null;
  /** Backtests have no budget check and no live refusal line. */
  backtest?: boolean;
}

export function StrategySummaryPanel({ preview, error, config, available, minBudget, backtest }: SummaryProps) {
  const { t } = useTranslation();
  if (!preview)
    return (
      <Panel title={t("strategyForm.summary.title")}>
        <p role={error ? "alert" : "status"}>{error ? failureText(t, error, "priceUnavailable") : t("workspace.loading")}</p>
      </Panel>
    );
  const rows: FactRow[] = [
    { label: t("strategyForm.summary.reference"), value: formatPrice(preview.referencePrice) },
    { label: t("strategyForm.summary.capital"), value: usdt(preview.requiredCapital) },
    { label: t("strategyForm.field.budget"), value: usdt(config.budget) },
  ];
  if (minBudget !== null)
    rows.push({
      label: t("strategyForm.summary.minimum"),
      value: usdt(minBudget),
      tone: config.budget < minBudget - 1e-9 || (!backtest && available !== null && minBudget > available + 1e-9) ? "danger" : undefined,
    });
  else if (typeof preview.minBudget === "number") rows.push({ label: t("strategyForm.summary.minimum"), value: DASH });
  const need = Math.max(preview.requiredCapital, config.budget);
  if (!backtest)
    rows.push({
    label: t("strategyForm.summary.check"),
    value: available === null ? DASH : need <= available + 1e-9 ? t("strategyForm.summary.fits", { available: usdt(available) }) : t("strategyForm.summary.needs", { need: usdt(need), available: usdt(Math.max(0, available)) }),
    tone: available !== null && need > available + 1e-9 ? "danger" : undefined,
  });
  const d = preview.dca;
  const g = preview.grid;
  const dcaRows: FactRow[] = d
    ? [
        { label: t("strategyForm.summary.coverage"), value: pct3(d.maxCoveragePct) },
        { label: t("strategyForm.summary.lastSo"), value: typeof d.lastSoPrice === "number" ? formatPrice(d.lastSoPrice) : DASH },
        { label: t("strategyForm.summary.notional"), value: usdt(d.totalNotional) },
        {
          label: t("strategyForm.summary.tpNet"),
          value: pct3(d.tpNetPct),
          info: t("strategyForm.summary.tpNetInfo", { min: num3(d.minTpPct) }),
          tone: typeof d.tpNetPct === "number" && typeof d.minTpPct === "number" && d.tpNetPct < d.minTpPct / 2 ? "danger" : undefined,
        },
        {
          label: t("strategyForm.summary.tpLive"),
          value: pct3(d.tpNetLivePct),
          info: t("strategyForm.summary.tpLiveInfo", { min: num3(d.liveMinTpPct) }),
          tone: preview.liveCostError ? "warn" : undefined,
        },
        { label: t("strategyForm.summary.liq"), value: typeof d.liqPrice === "number" ? formatPrice(d.liqPrice) : t("strategyForm.summary.noLiq", { leverage: config.leverage }), tone: typeof d.liqPrice === "number" ? "warn" : undefined },
        {
          label: t("strategyForm.summary.worst"),
          value: typeof d.worstLossQuote === "number" ? `${usdt(d.worstLossQuote)} · ${t(`strategyForm.summary.basis.${d.worstLossBasis ?? "none"}`)}` : t("strategyForm.summary.openEnded"),
          tone: typeof d.worstLossQuote === "number" ? undefined : "warn",
        },
      ]
    : [];
  const gridRows: FactRow[] = g
    ? [
        { label: t("strategyForm.summary.range"), value: `${formatPrice(g.lower ?? Number.NaN)} – ${formatPrice(g.upper ?? Number.NaN)}` },
        {
          label: t("strategyForm.summary.perGrid"),
          value: `${pct3(g.profitPerGridMinPct)} – ${pct3(g.profitPerGridMaxPct)}`,
          tone:
            typeof g.profitPerGridMinPct === "number" && typeof g.minNetPerGridPct === "number" && g.profitPerGridMinPct < g.minNetPerGridPct
              ? "danger"
              : typeof g.profitPerGridMinPct === "number" && g.profitPerGridMinPct < 0.3
                ? "warn"
                : undefined,
        },
        { label: t("strategyForm.summary.minNet"), value: pct3(g.minNetPerGridPct), info: t("strategyForm.summary.minNetInfo") },
        {
          label: t("strategyForm.summary.perGridLive"),
          value: `${pct3(g.profitPerGridLiveMinPct)} – ${pct3(g.profitPerGridLiveMaxPct)}`,
          info: t("strategyForm.summary.perGridLiveInfo", { min: num3(g.liveMinNetPerGridPct) }),
          tone: preview.liveCostError ? "warn" : undefined,
        },
        { label: t("strategyForm.summary.ordersAtStart"), value: ordersAtStartText(t, g.buyOrders ?? 0, g.sellOrders ?? 0) },
        { label: t("strategyForm.summary.qty"), value: typeof g.qtyPerLevel === "number" ? qty6(g.qtyPerLevel) : DASH },
        {
          label: t("strategyForm.summary.initial"),
          value: typeof g.initialBaseQty === "number" && g.initialBaseQty > 0 ? `${qty6(g.initialBaseQty)} · ${usdt(g.initialQuote)}` : DASH,
        },
        ...(preview.stopPlan && g.stopLower == null && g.stopUpper == null
          ? []
          : [
              {
                label: t("strategyForm.summary.stops"),
                value: g.stopLower == null && g.stopUpper == null ? t("strategyForm.summary.noStop") : `${formatPrice(g.stopLower ?? Number.NaN)} / ${formatPrice(g.stopUpper ?? Number.NaN)}`,
                tone: g.stopLower == null && g.stopUpper == null ? "warn" : undefined,
              },
            ]),
        {
          label: t("strategyForm.summary.liqGrid"),
          value:
            typeof g.liqPriceBottom === "number" || typeof g.liqPriceTop === "number"
              ? `${formatPrice(g.liqPriceBottom ?? Number.NaN)} / ${formatPrice(g.liqPriceTop ?? Number.NaN)}`
              : t("strategyForm.summary.noLiq", { leverage: config.leverage }),
          tone: typeof g.liqPriceBottom === "number" || typeof g.liqPriceTop === "number" ? "warn" : undefined,
        },
      ]
    : [];
  const c = preview.costs;
  const costRows: FactRow[] = c
    ? [
        { label: t("strategyForm.summary.maker"), value: formatPercent(c.maker * 100, 3) },
        { label: t("strategyForm.summary.taker"), value: formatPercent(c.taker * 100, 3) },
        { label: t("strategyForm.summary.slippage"), value: formatPercent(c.slippage * 100, 3) },
        { label: t("strategyForm.summary.funding"), value: t(config.market === "futures" ? "strategyForm.summary.fundingHistory" : "strategyForm.summary.fundingNone") },
      ]
    : [];
  return (
    <>
      <Panel title={t("strategyForm.summary.title")}>
        <FactsList rows={rows} />
        {preview.error ? (
          <p className="oe-sform__line" data-tone="error" role="alert">
            {verdictText(t, preview.error, minBudget)}
          </p>
        ) : null}
        {(preview.warnings ?? []).map((w) => (
          <p key={w} className="oe-sform__line" data-tone="warn">
            {warningText(t, w)}
          </p>
        ))}
        {stopPlanLines(t, preview.stopPlan, config.params.kind, config.side).map((l, i) => (
          <p key={`plan${i}`} className="oe-sform__line" data-tone={l.warn ? "warn" : undefined}>
            {l.text}
          </p>
        ))}
        {!backtest && preview.liveCostError ? (
          <p className="oe-sform__line" data-tone="warn">
            {t("strategyForm.summary.liveCost", { reason: failureText(t, preview.liveCostError) })}
          </p>
        ) : null}
      </Panel>
      {d ? (
        <Panel title={t("strategyForm.ladder.dca")}>
          <FactsList rows={dcaRows} />
        </Panel>
      ) : null}
      {g ? (
        <Panel title={t("strategyForm.ladder.grid")}>
          <FactsList rows={gridRows} />
        </Panel>
      ) : null}
      {c ? (
        <Panel title={t("strategyForm.summary.costs")}>
          <FactsList rows={costRows} />
        </Panel>
      ) : null}
    </>
  );
}

/** The DCA ladder rung by rung, or the grid's levels from the top down. */
export function StrategyLadderTable({ preview }: { preview: StrategyPreview }) {
  const { t } = useTranslation();
  const rungs = preview.dca?.rungs ?? [];
  const levels = preview.grid?.levels ?? [];
  if (rungs.length > 0) {
    const withLiq = rungs.some((r) => typeof r.liqPrice === "number");
    const columns: Column<DcaRung>[] = [
      { id: "n", header: "#", cell: (r) => (r.index === 0 ? t("strategyForm.ladder.base") : `SO${r.index}`), keep: true },
      { id: "dev", header: t("strategyForm.ladder.deviation"), cell: (r) => pct3(r.deviationPct), numeric: true, priority: 2 },
      { id: "price", header: t("strategyForm.ladder.price"), cell: (r) => formatPrice(r.price), numeric: true, keep: true },
      { id: "notional", header: t("strategyForm.ladder.notional"), cell: (r) => usdt(r.notional), numeric: true },
      { id: "avg", header: t("strategy.preview.avgEntry"), cell: (r) => formatPrice(r.avgEntry), numeric: true, priority: 3 },
      { id: "tp", header: t("strategyForm.ladder.tp"), cell: (r) => formatPrice(r.tpPrice), numeric: true, priority: 2 },
    ];
    if (withLiq) columns.push({ id: "liq", header: t("strategyForm.summary.liq"), cell: (r) => (typeof r.liqPrice === "number" ? formatPrice(r.liqPrice) : DASH), numeric: true, priority: 3 });
    return (
      <SectionHeader title={t("strategyForm.ladder.dca")} level={3}>
        <DataTable label={t("strategyForm.ladder.dca")} columns={columns} rows={rungs} rowKey={(r) => String(r.index)} />
      </SectionHeader>
    );
  }
  if (levels.length === 0) return null;
  const columns: Column<GridLevel>[] = [
    { id: "n", header: "#", cell: (r) => String(r.index), keep: true },
    { id: "price", header: t("strategyForm.ladder.price"), cell: (r) => formatPrice(r.price), numeric: true, keep: true },
    { id: "side", header: t("strategyForm.ladder.side"), cell: (r) => t(`strategyForm.ladder.${r.side}`), tone: (r) => (r.side === "buy" ? "up" : r.side === "sell" ? "down" : "muted") },
    { id: "notional", header: t("strategyForm.ladder.notional"), cell: (r) => usdt(r.notional), numeric: true },
  ];
  const top = [...levels].sort((a, b) => b.price - a.price);
  return (
    <SectionHeader title={t("strategyForm.ladder.grid")} level={3}>
      <DataTable label={t("strategyForm.ladder.grid")} columns={columns} rows={top} rowKey={(r) => String(r.index)} />
    </SectionHeader>
  );
}
