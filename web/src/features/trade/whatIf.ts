// What the portfolio-stress panel says about one what-if answer.
import { riskviewErrorText } from "../../bridge/errors";
import { t } from "../../i18n";
import { DASH, formatNumber, formatPercent, formatSignedUsdt } from "../../lib/format";
import type { WhatIfResult, WhatIfSide } from "./types";

const finite = (x: unknown): x is number => typeof x === "number" && Number.isFinite(x);

function sideText(side: WhatIfSide | null | undefined): string {
  if (!side) return t("whatIf.unavailable");
  if (!(side.included > 0)) return t("whatIf.noExposure");
  return `${formatSignedUsdt(side.pnl)} · ${finite(side.pctOfCapital) ? formatPercent(side.pctOfCapital, 1) : DASH}`;
}

export interface WhatIfLines {
  stress: string;
  candidate: { label: string; value: string; down: boolean };
  beta: string;
  error: string | null;
  excluded: string | null;
  sample: boolean;
}

export function whatIfLines(r: WhatIfResult, strategy: boolean): WhatIfLines {
  const pnl = r.candidatePnl;
  const beta = r.candidateBeta?.beta;
  const excludedOf = r.after ?? r.before;
  const excluded = excludedOf && excludedOf.excluded > 0 ? excludedOf.excluded : 0;
  return {
    stress: t("whatIf.line", { before: sideText(r.before), after: sideText(r.after) }),
    candidate: {
      label: t(strategy ? "whatIf.strategy" : "whatIf.trade"),
      value: finite(pnl) ? formatSignedUsdt(pnl) : DASH,
      down: finite(pnl) && pnl < 0,
    },
    beta: finite(beta) ? formatNumber(beta, { minimumFractionDigits: 2, maximumFractionDigits: 2 }) : DASH,
    error: r.error ? riskviewErrorText(r.error) : null,
    excluded: excluded > 0 ? t("whatIf.excluded", { count: excluded }) : null,
    sample: r.sample === true,
  };
}
