// The stop of a configuration told in lines: where it sits, how many orders
// it leaves room for, and whether the liquidation cap set it.
import { formatNumber, withPercent } from "../../lib/format";
import type { StopPlan, StopPlanSide } from "../../bridge/records.gen";

export type { StopDistance, StopPlan, StopPlanSide } from "../../bridge/records.gen";

export interface StopLine {
  text: string;
  warn?: boolean;
}

type T = (key: string, values?: Record<string, unknown>) => string;

const pct2 = (v: number) => formatNumber(v, { maximumFractionDigits: 2 });

function sideLines(t: T, plan: StopPlan, side: StopPlanSide, short: boolean, kind: "dca" | "grid"): StopLine[] {
  const manual = plan.source === "manual";
  const dist = pct2(side.stop.distancePct);
  const l = !manual && typeof plan.marginPct === "number" ? Math.min(plan.marginPct, side.stop.marginLossPct) : side.stop.marginLossPct;
  const values = { dist, l: pct2(l), lev: plan.leverage };
  const key = manual ? (short ? "manualAbove" : "manualBelow") : short ? "above" : "below";
  const out: StopLine[] = [{ text: t(`strategy.stopRule.${key}`, values) }];
  if (side.ordersAfter < side.ordersBefore) {
    const stop = withPercent(`${short ? "+" : "−"}${dist}`);
    const v = { count: side.ordersBefore, after: side.ordersAfter, stop };
    if (kind === "dca") out.push(side.ordersAfter === 0 ? { text: t("strategy.stopRule.zeroSo", v), warn: true } : { text: t("strategy.stopRule.fewerSo", v) });
    else out.push({ text: t(short ? "strategy.stopRule.fewerSell" : "strategy.stopRule.fewerBuy", v) });
  }
  if (side.stop.cappedByLiquidation) out.push({ text: t(manual ? "strategy.stopRule.pastCap" : "strategy.stopRule.capped"), warn: manual });
  return out;
}

/** The lines of a stop plan; a neutral grid gets a long-side and a short-side pair. */
export function stopPlanLines(t: T, plan: StopPlan | null | undefined, kind: "dca" | "grid", side: string): StopLine[] {
  if (!plan || !plan.stop) return [];
  if (plan.shortSide) {
    const prefix = (p: string, lines: StopLine[]) => lines.map((x) => ({ ...x, text: `${t(p)}: ${x.text}` }));
    return [...prefix("strategy.stopRule.longSide", sideLines(t, plan, plan, false, kind)), ...prefix("strategy.stopRule.shortSide", sideLines(t, plan, plan.shortSide, true, kind))];
  }
  return sideLines(t, plan, plan, side === "short", kind);
}

/** Only the dropped-orders line of a plan (the preset facts' "Orders" row). */
export function droppedOrdersLine(t: T, plan: StopPlan | null | undefined, kind: "dca" | "grid", side: string): string | null {
  if (!plan?.stop) return null;
  const lines = stopPlanLines(t, { ...plan, shortSide: null, stop: { ...plan.stop, cappedByLiquidation: false } }, kind, side);
  return lines.length > 1 ? lines[1].text : null;
}
