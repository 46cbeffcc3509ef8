// The open-positions table with its mark and protection columns and the close
// action; the dashboard and the bot pages show the same table.
import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { DASH, formatAge, formatClockTime, formatNumber, formatPrice, formatSigned, formatSignedPercent, formatUsdt, toneOf } from "../../lib/format";
import { useArrivals } from "../../ui/motion";
import { Button } from "../../ui/Button";
import { Chip, LiveChip, ManualChip } from "../../ui/Chip";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { DataTable, type Column } from "../../ui/controls/DataTable";
import { Tooltip } from "../../ui/Tooltip";
import { useNow } from "../../ui/useNow";
import type { BotKind } from "../bots/types";
import { closeDialogSpec, closeFailureLine, hasLiveRow, markIsStale, rangeBar, type PositionRow } from "./rows";

export type CloseCallback = (signalId: string, botKind: BotKind) => Promise<string | null | undefined>;

export interface PositionsTableProps {
  rows: PositionRow[];
  showBot?: boolean;
  emptyKey?: string;
  onClose?: CloseCallback;
  label?: string;
}

const algoId = (id: unknown) => (typeof id === "string" ? id.trim() !== "" : typeof id === "number" && Number.isFinite(id));

function Protection({ row, id }: { row: PositionRow; id: unknown }) {
  const { t } = useTranslation();
  if (!row.position.live) return <>{DASH}</>;
  if (algoId(id)) return <>{t("positions.protection.placed", { id: String(id) })}</>;
  return <span data-tone="down">{t("positions.protection.none")}</span>;
}

export function MarkPrice({ row, now }: { row: PositionRow; now: number }) {
  const { t } = useTranslation();
  const m = row.mark;
  if (!m) return <>{DASH}</>;
  return (
    <span className="oe-mark__price" data-state={markIsStale(m, now) ? "stale" : undefined} title={t("positions.mark.at", { time: formatClockTime(m.atMs, now) })}>
      {formatPrice(m.price)}
    </span>
  );
}

export function MarkPnl({ row }: { row: PositionRow }) {
  const { t } = useTranslation();
  const m = row.mark;
  if (!m) return <span className="oe-mark__pending">{t("positions.mark.pending")}</span>;
  return (
    <span className="oe-mark__pnl">
      {formatSigned(m.pnlUsdt)} <span className="oe-mark__pct">{formatSignedPercent(m.pnlPct)}</span>
    </span>
  );
}

export function MarkRange({ row }: { row: PositionRow }) {
  const { t } = useTranslation();
  const bar = rangeBar(row.position, row.mark?.price);
  if (!bar) return <>{DASH}</>;
  const from = Math.min(bar.entry, bar.price);
  const to = Math.max(bar.entry, bar.price);
  const label = t("positions.mark.rangeLabel", { pct: bar.pct });
  return (
    <Tooltip content={label}>
      <span className="oe-range" role="img" aria-label={label}>
        <span className="oe-range__fill" data-tone={bar.up ? "up" : "down"} style={{ left: `${from * 100}%`, width: `${(to - from) * 100}%` }} />
        <span className="oe-range__entry" style={{ left: `${bar.entry * 100}%` }} />
        <span className="oe-range__dot" style={{ left: `${bar.price * 100}%` }} />
      </span>
    </Tooltip>
  );
}

/** The three mark columns; the dashboard leaves out the price. */
export function markColumns(t: (k: string) => string, now: number, withPrice = true): Column<PositionRow>[] {
  const cols: Column<PositionRow>[] = [
    {
      id: "pnl",
      header: t("positions.mark.pnl"),
      headerTip: t("positions.mark.pnlTip"),
      numeric: true,
      keep: true,
      cell: (r) => <MarkPnl row={r} />,
      tone: (r) => (r.mark ? toneOf(r.mark.pnlUsdt) : "muted"),
    },
    { id: "range", header: t("positions.mark.range"), headerTip: t("positions.mark.rangeTip"), priority: 2, width: 96, cell: (r) => <MarkRange row={r} /> },
  ];
  if (withPrice)
    cols.unshift({ id: "price", header: t("positions.mark.price"), headerTip: t("positions.mark.priceTip"), numeric: true, priority: 2, cell: (r) => <MarkPrice row={r} now={now} /> });
  return cols;
}

/** What a symbol cell shows of a position or a closed trade. */
export interface SymbolCellSource {
  symbol: string;
  live: boolean;
  manual?: boolean;
  signalId: string;
}

/** A position's or trade's symbol with its LIVE and manual chips, and any chips the table adds. */
export function SymbolCell({ of, children }: { of: SymbolCellSource; children?: ReactNode }) {
  return (
    <span className="oe-cellchips">
      <span>{of.symbol}</span>
      {of.live ? <LiveChip /> : null}
      {of.manual ? <ManualChip signalId={String(of.signalId ?? "")} /> : null}
      {children}
    </span>
  );
}

export function positionColumns(t: (k: string, o?: Record<string, unknown>) => string, rows: readonly PositionRow[], now: number, showBot: boolean): Column<PositionRow>[] {
  const cols: Column<PositionRow>[] = [];
  if (showBot) cols.push({ id: "bot", header: t("table.bot"), priority: 2, cell: (r) => t(`bots.kind.${r.position.botKind}`) });
  cols.push(
    {
      id: "symbol",
      header: t("table.symbol"),
      cell: (r) => (
        <SymbolCell of={r.position}>
          {r.unprotected ? (
            <Chip tone="danger" title={t("bots.skipReasons.liveUnprotected")}>
              {t("pnl.exit.unprotected")}
            </Chip>
          ) : null}
          {r.held ? (
            <Chip tone="danger" title={t("bots.skipReasons.liveKeyReplacedHeld")}>
              {t("positions.keyResetChip")}
            </Chip>
          ) : null}
        </SymbolCell>
      ),
    },
    { id: "side", header: t("table.side"), cell: (r) => t(`signalDesk.direction.${r.position.direction}`) },
    { id: "notional", header: t("table.notional"), numeric: true, priority: 2, cell: (r) => (r.position.notionalUsdt > 0 ? formatUsdt(r.position.notionalUsdt, 0) : DASH) },
    { id: "entry", header: t("table.entry"), numeric: true, cell: (r) => formatPrice(r.position.entry) },
    { id: "sl", header: t("table.sl"), numeric: true, cell: (r) => formatPrice(r.position.sl) },
    { id: "tp", header: t("table.tp"), numeric: true, cell: (r) => formatPrice(r.position.tp) },
  );
  if (hasLiveRow(rows))
    cols.push(
      {
        id: "qty",
        header: t("positions.protection.qty"),
        numeric: true,
        priority: 2,
        cell: (r) => (r.position.live && r.position.qty ? formatNumber(r.position.qty, { maximumFractionDigits: 8 }) : DASH),
      },
      { id: "stop", header: t("positions.protection.stop"), headerTip: t("positions.protection.tip"), cell: (r) => <Protection row={r} id={r.position.stopAlgoId} /> },
      { id: "tpOrder", header: t("positions.protection.tp"), priority: 2, cell: (r) => <Protection row={r} id={r.position.tpAlgoId} /> },
    );
  cols.push(...markColumns(t, now));
  cols.push(
    { id: "leverage", header: t("table.leverage"), numeric: true, priority: 3, cell: (r) => `${formatNumber(r.position.leverage, { maximumFractionDigits: 2 })}x` },
    { id: "age", header: t("table.age"), numeric: true, priority: 2, cell: (r) => formatAge((now - r.position.openedAt) / 1000) },
  );
  return cols;
}

export function PositionsTable({ rows, showBot = false, emptyKey = "positions.noPaper", onClose, label }: PositionsTableProps) {
  const { t } = useTranslation();
  const now = useNow(5000);
  const fresh = useArrivals(rows.map((r) => r.key));
  const [asking, setAsking] = useState<PositionRow | null>(null);
  const [closing, setClosing] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  const confirm = async () => {
    const row = asking;
    if (!row || !onClose) return;
    setAsking(null);
    setClosing(row.key);
    setError(null);
    try {
      const text = await onClose(row.position.signalId, row.position.botKind);
      if (text) setError(closeFailureLine(row.position.symbol, text));
    } catch {
      setError(closeFailureLine(row.position.symbol, t("positions.closeFailed")));
    } finally {
      setClosing(null);
    }
  };

  const spec = asking ? closeDialogSpec(asking) : null;
  let dialog: ReactNode = null;
  if (asking && spec)
    dialog = (
      <ConfirmDialog
        open
        live={spec.live}
        danger
        word={spec.word}
        title={t(spec.titleKey, { symbol: asking.position.symbol, bot: t(`bots.kind.${asking.position.botKind}`) })}
        body={t(spec.bodyKey, { symbol: asking.position.symbol })}
        confirmLabel={t("account.close")}
        onConfirm={() => void confirm()}
        onCancel={() => setAsking(null)}
      />
    );

  return (
    <div className="oe-positions">
      {error ? (
        <p className="oe-positions__error" role="alert" data-tone="error">
          {error}
        </p>
      ) : null}
      <DataTable
        label={label ?? t("table.openPositions")}
        columns={positionColumns(t, rows, now, showBot)}
        rows={rows}
        rowKey={(r) => r.key}
        rowTone={(r) => (r.unprotected ? "danger" : undefined)}
        fresh={fresh}
        empty={t(emptyKey)}
        actions={
          onClose
            ? (r) => (
                <Button size="xs" variant="secondary" disabled={closing !== null} onClick={() => setAsking(r)}>
                  {closing === r.key ? t("account.closing") : t("account.close")}
                </Button>
              )
            : undefined
        }
      />
      {dialog}
    </div>
  );
}
