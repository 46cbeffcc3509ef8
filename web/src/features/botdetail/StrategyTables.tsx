// The row tabs of the strategy bot page: cycles, working orders, fills and notes.
import { useTranslation } from "react-i18next";
import { DASH, formatClockTime, formatNumber, formatPrice, formatSigned, formatSignedPercent, formatSignedUsdt, toneOf } from "../../lib/format";
import { useArrivals } from "../../ui/motion";
import { Chip, type ChipTone } from "../../ui/Chip";
import { DataTable, type Column } from "../../ui/controls/DataTable";
import { Tooltip } from "../../ui/Tooltip";
import { useNow } from "../../ui/useNow";
import { reasonText } from "../strategy/cycles";
import type { StrategyNote } from "../strategy/types";
import { strategyNoteText, type NoteLiveContext } from "./strategy";
import type { CycleRow, FillRow, OrderRow } from "./strategyTypes";

const sig6 = (v: number) => formatNumber(v, { maximumSignificantDigits: 6 });

export function CyclesTable({ rows, kind }: { rows: CycleRow[] | null; kind: "dca" | "grid" }) {
  const { t } = useTranslation();
  const now = useNow(30_000);
  const fresh = useArrivals((rows ?? []).map((r) => String(r.seq)));
  const net = (r: CycleRow) => (r.closedAt === null ? null : r.realizedQuote - r.feesQuote - r.fundingQuote);
  const columns: Column<CycleRow>[] = [
    { id: "seq", header: "#", cell: (r) => r.seq },
    { id: "opened", header: t("strategy.detail.opened"), priority: 2, cell: (r) => formatClockTime(r.openedAt, now) },
    { id: "closed", header: t("table.closedAt"), cell: (r) => (r.closedAt === null ? t("botDetail.cycle.open") : formatClockTime(r.closedAt, now)) },
    { id: "exit", header: t("botDetail.cycle.exitReason"), cell: (r) => reasonText(t, r.exitReason) ?? DASH },
    { id: "start", header: t("botDetail.cycle.startPrice"), numeric: true, priority: 3, cell: (r) => formatPrice(r.anchorPrice) },
    { id: "avg", header: t("strategy.preview.avgEntry"), numeric: true, priority: 2, cell: (r) => formatPrice(r.avgEntry) },
    {
      id: "fills",
      header: t(kind === "dca" ? "botDetail.cycle.soFilled" : "botDetail.cycle.closingFills"),
      numeric: true,
      priority: 3,
      cell: (r) => formatNumber((kind === "dca" ? r.soFilled : r.gridClosingFills) ?? null),
    },
    { id: "fees", header: t("botDetail.fees"), numeric: true, priority: 3, cell: (r) => formatSigned(r.feesQuote) },
    {
      id: "funding",
      header: t("botDetail.funding"),
      numeric: true,
      priority: 3,
      cell: (r) =>
        r.fundingUnknown ? (
          <Tooltip content={t("botDetail.fundingUnknown")}>
            <span className="oe-muted">{formatSigned(r.fundingQuote)}*</span>
          </Tooltip>
        ) : (
          formatSigned(r.fundingQuote)
        ),
    },
    { id: "adverse", header: t("botDetail.maxAdverse"), numeric: true, priority: 3, cell: (r) => formatSignedPercent(r.maxAdversePct) },
    { id: "pct", header: t("table.pnlPct"), numeric: true, cell: (r) => formatSignedPercent(r.pnlPctBudget, 3), tone: (r) => toneOf(r.pnlPctBudget, 3) },
    { id: "usdt", header: t("table.pnlUsdt"), numeric: true, priority: 2, cell: (r) => formatSigned(net(r)), tone: (r) => toneOf(net(r)) },
  ];
  return (
    <DataTable
      label={t("botDetail.tabs.cycles")}
      columns={columns}
      rows={rows ?? []}
      loading={rows === null}
      rowKey={(r) => String(r.seq)}
      fresh={fresh}
      compact
      empty={t("botDetail.cycle.none")}
    />
  );
}

function roleText(t: (k: string, o?: Record<string, unknown>) => string, role: OrderRow["order"]["role"]): string {
  const n = "index" in role ? role.index : 0;
  switch (role.role) {
    case "base":
      return t("botDetail.role.base");
    case "safety":
      return t("botDetail.role.safety", { n });
    case "takeProfit":
      return t("pnl.exit.tp");
    case "stopLoss":
      return t("pnl.exit.sl");
    case "gridBuy":
      return t("botDetail.role.gridBuy", { n });
    case "gridSell":
      return t("botDetail.role.gridSell", { n });
    case "close":
      return t("botDetail.role.close");
  }
}

const STATE_TONES: Record<string, ChipTone> = { open: "warn", filled: "success" };
const KNOWN_STATES = ["planned", "submitted", "open", "partiallyFilled", "filled", "canceled", "rejected", "expired"];
const KNOWN_KINDS = ["limit", "market", "stopMarket"];

export function OrdersTable({ rows }: { rows: OrderRow[] | null }) {
  const { t } = useTranslation();
  const now = useNow(30_000);
  const columns: Column<OrderRow>[] = [
    { id: "seq", header: "#", cell: (r) => r.seq },
    { id: "role", header: t("botDetail.role.title"), cell: (r) => roleText(t, r.order.role) },
    { id: "side", header: t("table.side"), cell: (r) => t(r.order.side === "sell" ? "botDetail.sell" : "botDetail.buy") },
    {
      id: "kind",
      header: t("botDetail.order"),
      priority: 2,
      cell: (r) => (KNOWN_KINDS.includes(r.order.kind) ? t(`botDetail.orderKind.${r.order.kind}`) : r.order.kind),
    },
    { id: "price", header: t("botDetail.price"), numeric: true, cell: (r) => formatPrice(r.order.price) },
    { id: "qty", header: t("positions.protection.qty"), numeric: true, priority: 2, cell: (r) => sig6(r.order.qty) },
    {
      id: "state",
      header: t("botsList.col.state"),
      cell: (r) => (
        <Chip tone={STATE_TONES[r.order.state] ?? "neutral"}>
          {KNOWN_STATES.includes(r.order.state) ? t(`botDetail.orderState.${r.order.state}`) : r.order.state}
        </Chip>
      ),
    },
    { id: "updated", header: t("botDetail.updated"), priority: 3, cell: (r) => formatClockTime(r.updatedAt, now) },
  ];
  return (
    <DataTable
      label={t("botDetail.tabs.orders")}
      columns={columns}
      rows={rows ?? []}
      loading={rows === null}
      rowKey={(r) => r.order.clientId}
      empty={t("botDetail.noWorkingOrders")}
    />
  );
}

const FILL_KINDS = ["fill", "funding", "liquidation"];

export function FillsTable({ rows }: { rows: FillRow[] | null }) {
  const { t } = useTranslation();
  const now = useNow(30_000);
  const fresh = useArrivals((rows ?? []).map((r) => r.clientId));
  const columns: Column<FillRow>[] = [
    { id: "time", header: t("botDetail.time"), cell: (r) => formatClockTime(r.ts, now) },
    { id: "seq", header: "#", priority: 3, cell: (r) => r.seq },
    { id: "kind", header: t("botDetail.fill.kind"), cell: (r) => (FILL_KINDS.includes(r.kind) ? t(`botDetail.fill.${r.kind}`) : r.kind) },
    { id: "side", header: t("table.side"), priority: 2, cell: (r) => (r.kind === "funding" ? DASH : t(r.qty < 0 ? "botDetail.sell" : "botDetail.buy")) },
    { id: "price", header: t("botDetail.price"), numeric: true, cell: (r) => formatPrice(r.price) },
    { id: "qty", header: t("positions.protection.qty"), numeric: true, priority: 2, cell: (r) => sig6(Math.abs(r.qty)) },
    {
      id: "liq",
      header: t("botDetail.fill.liquidity"),
      priority: 3,
      cell: (r) => (r.liquidity === "maker" ? t("botDetail.fill.maker") : r.liquidity === "taker" ? t("botDetail.fill.taker") : r.liquidity || DASH),
    },
    { id: "fees", header: t("botDetail.fees"), numeric: true, priority: 3, cell: (r) => formatNumber(r.feeQuote, { maximumFractionDigits: 4 }) },
    { id: "realized", header: t("botsGlance.realized"), numeric: true, cell: (r) => formatSignedUsdt(r.realizedQuote), tone: (r) => toneOf(r.realizedQuote) },
  ];
  return (
    <DataTable
      label={t("botDetail.tabs.fills")}
      columns={columns}
      rows={rows ?? []}
      loading={rows === null}
      rowKey={(r) => r.clientId}
      fresh={fresh}
      empty={t("botDetail.fill.none")}
    />
  );
}

/** The bot's notes and the notes about every bot, newest first. */
export function notesOf(notes: readonly StrategyNote[], botId: string): StrategyNote[] {
  return notes.filter((n) => n.botId === botId || n.botId === "").sort((a, b) => b.atMs - a.atMs);
}

export function NotesTable({ notes, botId, live }: { notes: readonly StrategyNote[]; botId: string; live: NoteLiveContext }) {
  const { t } = useTranslation();
  const now = useNow(30_000);
  const rows = notesOf(notes, botId).map((n, i) => ({ ...n, i }));
  const columns: Column<StrategyNote & { i: number }>[] = [
    { id: "time", header: t("botDetail.time"), cell: (r) => formatClockTime(r.atMs, now) },
    { id: "symbol", header: t("table.symbol"), cell: (r) => r.symbol || DASH },
    { id: "reason", header: t("botDetail.reason"), keep: true, wrap: true, cell: (r) => strategyNoteText(t, r, live, now) },
  ];
  return <DataTable label={t("botDetail.tabs.log")} columns={columns} rows={rows} rowKey={(r) => `${r.atMs}:${r.i}`} empty={t("botDetail.noNotes")} />;
}
