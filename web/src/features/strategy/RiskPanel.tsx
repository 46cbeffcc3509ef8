// "Strategy budget and breaker": how much of the declared balance the strategy
// bots may reserve, and how close the portfolio breaker is.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { DASH, formatNumber, formatSignedUsdt, formatUsdt, toneOf, withPercent } from "../../lib/format";
import { Button } from "../../ui/Button";
import { Chip } from "../../ui/Chip";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { Meter } from "../../ui/controls/basic";
import { FactsList, Panel, type FactRow } from "../../ui/Panel";
import type { StrategyStore } from "../../data/strategy/store";
import type { StrategyRiskView } from "../../data/strategy/types";

const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

export interface RiskFigures {
  capAmount: number | null;
  free: number | null;
  breakerAmount: number | null;
  fromPeak: number | null;
  /** Share of the breaker amount already lost from the peak; null without a breaker amount. */
  used: number | null;
}

export function riskFigures(r: StrategyRiskView): RiskFigures {
  const balance = num(r.balance);
  const cap = num(r.budgetCapPct);
  const reserved = num(r.reservedBudget) ?? 0;
  const dd = num(r.portfolioDdPct);
  const breakerBudget = num(r.breakerBudget);
  const peak = num(r.peakPnlQuote);
  const pnl = num(r.pnlQuote);
  const capAmount = balance !== null && cap !== null ? (balance * cap) / 100 : null;
  const breakerAmount = breakerBudget !== null && dd !== null ? (breakerBudget * dd) / 100 : null;
  const drop = peak !== null && pnl !== null ? peak - pnl : null;
  return {
    capAmount,
    free: capAmount === null ? null : Math.max(0, capAmount - reserved),
    breakerAmount,
    fromPeak: drop === null ? null : -drop,
    used: drop !== null && breakerAmount !== null && breakerAmount > 0 ? drop / breakerAmount : null,
  };
}

export function StrategyRiskPanel({ strategy }: { strategy: Pick<StrategyStore, "risk" | "rearmBreaker"> }) {
  const { t } = useTranslation();
  const [asking, setAsking] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const r = strategy.risk;
  const title = t("strategy.risk.title");
  if (!r)
    return (
      <Panel title={title}>
        <p role="status">{t("workspace.loading")}</p>
      </Panel>
    );
  const f = riskFigures(r);
  const usdt = (v: number | null) => (v === null ? DASH : formatUsdt(v));
  const pct1 = (v: unknown) => withPercent(formatNumber(num(v), { minimumFractionDigits: 1, maximumFractionDigits: 1 }));
  const day = num(r.dayPnlQuote);
  const rows: FactRow[] = [
    { label: t("strategy.risk.balance"), value: usdt(num(r.balance)) },
    { label: t("strategy.risk.cap"), value: `${pct1(r.budgetCapPct)} · ${usdt(f.capAmount)}` },
    { label: t("strategy.risk.reserved"), value: usdt(num(r.reservedBudget)) },
    { label: t("strategy.risk.free"), value: usdt(f.free) },
    { label: t("strategy.risk.maxLeverage"), value: num(r.maxLeverage) === null ? DASH : `${formatNumber(num(r.maxLeverage), { maximumFractionDigits: 2 })}x` },
    { label: t("strategy.risk.today"), value: day === null ? DASH : formatSignedUsdt(day), tone: day === null ? undefined : toneOf(day) },
    { label: t("strategy.risk.breaker"), value: num(r.portfolioDdPct) === null ? DASH : `${pct1(r.portfolioDdPct)} · ${usdt(f.breakerAmount)}` },
    { label: t("strategy.risk.covered"), value: t("strategy.risk.coveredOf", { covered: num(r.breakerBots) ?? 0, count: num(r.botCount) ?? 0 }) },
    {
      label: t("strategy.risk.fromPeak"),
      value: f.fromPeak === null ? DASH : formatSignedUsdt(f.fromPeak),
      tone: f.fromPeak !== null && f.fromPeak < 0 ? "down" : undefined,
    },
  ];
  const rearm = async () => {
    setBusy(true);
    setError(null);
    try {
      const err = await strategy.rearmBreaker();
      if (err !== null) setError(err);
    } finally {
      setBusy(false);
      setAsking(false);
    }
  };
  return (
    <Panel title={title} aside={r.tripped ? <Chip tone="danger">{t("strategy.risk.tripped")}</Chip> : undefined}>
      <FactsList rows={rows} />
      {f.used !== null ? <Meter fraction={f.used} label={t("strategy.risk.meter")} /> : null}
      {r.tripped ? (
        <>
          <p data-tone="error">{t("strategy.notes.portfolioDdTripped")}</p>
          <Button size="sm" variant="secondary" disabled={busy} onClick={() => setAsking(true)}>
            {t("strategy.risk.rearm")}
          </Button>
        </>
      ) : null}
      {error ? (
        <p role="alert" data-tone="error">
          {error}
        </p>
      ) : null}
      <ConfirmDialog
        open={asking}
        title={t("strategy.risk.rearm")}
        body={t("strategy.risk.rearmBody")}
        confirmLabel={t("strategy.risk.rearm")}
        busy={busy}
        onConfirm={() => void rearm()}
        onCancel={() => setAsking(false)}
      />
    </Panel>
  );
}
