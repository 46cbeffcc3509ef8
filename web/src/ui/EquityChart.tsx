// An equity line over time against the budget's dashed base line, drawn in a
// 100 × 100 box stretched to its container, revealed left to right when motion is on.
import { useEffect, useRef } from "react";
import { EASE, useMotion } from "./motion";

export interface EquityRow {
  ts: number;
  equity: number;
}

const f3 = (v: number) => v.toFixed(3);

/** The chart's points and the budget line's y; null with fewer than 2 rows. */
export function equityGeometry(rows: readonly EquityRow[], budget: number): { points: string; baseY: number } | null {
  if (rows.length < 2) return null;
  const first = rows[0].ts;
  const width = rows[rows.length - 1].ts - first || 1;
  let low = budget;
  let high = budget;
  for (const r of rows) {
    if (r.equity < low) low = r.equity;
    if (r.equity > high) high = r.equity;
  }
  const span = high - low || 1;
  const y = (v: number) => 100 - ((v - low) / span) * 100;
  const points = rows.map((r) => `${f3(((r.ts - first) / width) * 100)},${f3(y(r.equity))}`).join(" ");
  return { points, baseY: Number(f3(y(budget))) };
}

export function EquityChart({ rows, budget, label, drawKey }: { rows: readonly EquityRow[]; budget: number; label: string; drawKey?: string }) {
  const g = equityGeometry(rows, budget);
  const { animate } = useMotion();
  const clip = useRef<SVGRectElement>(null);
  useEffect(() => {
    const el = clip.current;
    if (!el || drawKey === undefined || !animate || typeof el.animate !== "function") return;
    const a = el.animate([{ width: "0px" }, { width: "100px" }], { duration: 700, easing: EASE.out, fill: "forwards" });
    return () => a.cancel();
  }, [drawKey, animate, !!g]);
  if (!g) return null;
  const id = `oe-eq-${drawKey ?? "x"}`.replace(/[^A-Za-z0-9_-]/g, "");
  return (
    <svg className="oe-equity" viewBox="0 0 100 100" preserveAspectRatio="none" role="img" aria-label={label}>
      <defs>
        <clipPath id={id}>
          <rect ref={clip} x="0" y="-1" width="100" height="102" />
        </clipPath>
      </defs>
      <line className="oe-equity__base" x1="0" x2="100" y1={g.baseY} y2={g.baseY} vectorEffect="non-scaling-stroke" />
      <polyline className="oe-equity__line" points={g.points} clipPath={`url(#${id})`} vectorEffect="non-scaling-stroke" fill="none" />
    </svg>
  );
}
