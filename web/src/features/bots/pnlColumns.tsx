// The three P&L columns of the signal tables (the bots list and the dashboard).
import { formatSigned, toneOf } from "../../lib/format";
import type { Column } from "../../ui/controls/DataTable";
import { pnlTotal, type BotPnl } from "../../data/bots/rows";

type Lookup = (key: string) => string;

/** Open, realized and total P&L of each row; a row without P&L (not configured) shows "—" in all three. */
export function pnlColumns<R>(t: Lookup, pnlOf: (row: R) => BotPnl | null): Column<R>[] {
  const open = (r: R) => {
    const p = pnlOf(r);
    return p && p.open > 0 ? p.openPnl : null;
  };
  const realized = (r: R) => pnlOf(r)?.realized ?? null;
  const total = (r: R) => {
    const p = pnlOf(r);
    return p ? pnlTotal(p) : null;
  };
  return [
    {
      id: "openPnl",
      header: t("botsGlance.openPnl"),
      headerTip: t("botsList.pnl.openTip"),
      numeric: true,
      cell: (r) => formatSigned(open(r)),
      tone: (r) => (open(r) === null ? "muted" : toneOf(open(r))),
    },
    {
      id: "realized",
      header: t("botsGlance.realized"),
      headerTip: t("botsList.pnl.realizedTip"),
      numeric: true,
      cell: (r) => formatSigned(realized(r)),
      tone: (r) => (realized(r) === null ? "muted" : toneOf(realized(r))),
    },
    {
      id: "total",
      header: t("botsGlance.total"),
      headerTip: t("botsList.pnl.totalTip"),
      numeric: true,
      cell: (r) => formatSigned(total(r)),
      tone: (r) => (total(r) === null ? "muted" : toneOf(total(r))),
    },
  ];
}
