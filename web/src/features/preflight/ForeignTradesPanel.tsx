// "Foreign trades": the watch for fills this app did not make, its alarms
// and its switch. Shown only in a build that can trade live.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { errorText } from "../../bridge/errors";
import { DASH, formatClockTime, formatNumber, formatPrice } from "../../lib/format";
import type { StatusName } from "../../lib/status";
import { Button } from "../../ui/Button";
import { StatusPill } from "../../ui/Chip";
import { DataTable, type Column } from "../../ui/controls/DataTable";
import { Switch } from "../../ui/controls/Switch";
import { Panel } from "../../ui/Panel";
import { readForeignFillOnce, useForeignFill } from "../../data/exchange/store";
import type { ForeignFill, ForeignFillView } from "../../data/exchange/types";
import { preflightCodeText } from "./codes";

const qty = (v: number | null | undefined) => (typeof v === "number" && Number.isFinite(v) ? formatNumber(v, { maximumFractionDigits: 8 }) : DASH);

function pillOf(s: ForeignFillView): { status: StatusName; key: string } {
  if (s.alarms.length > 0) return { status: "error", key: "foreignFill.state.alarm" };
  if (s.enabled && s.watching) return { status: "ok", key: "foreignFill.state.watching" };
  if (s.enabled) return { status: "needsSetup", key: "foreignFill.state.idle" };
  return { status: "needsSetup", key: "foreignFill.state.off" };
}

export function ForeignTradesPanel() {
  const { t } = useTranslation();
  const { status, ack, setEnabled } = useForeignFill();
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);

  useEffect(() => {
    if (!status) void readForeignFillOnce().catch(() => {});
  }, [status]);

  if (!status?.liveBuild) return null;

  const act = async (fn: () => Promise<void>) => {
    setBusy(true);
    setFailure(null);
    try {
      await fn();
    } catch (err) {
      setFailure(errorText(err, t("foreignFill.actionFailed")));
    } finally {
      setBusy(false);
    }
  };

  const pill = pillOf(status);
  const alarms = [...status.alarms].reverse();
  const columns: Column<ForeignFill>[] = [
    { id: "time", header: t("foreignFill.col.time"), cell: (a) => formatClockTime(a.timeMs) },
    { id: "symbol", header: t("foreignFill.col.symbol"), keep: true, cell: (a) => a.symbol },
    { id: "side", header: t("foreignFill.col.side"), cell: (a) => (!a.side ? DASH : a.side === "BUY" ? t("foreignFill.side.buy") : t("foreignFill.side.sell")) },
    { id: "qty", header: t("foreignFill.col.qty"), numeric: true, cell: (a) => qty(a.qty) },
    { id: "price", header: t("foreignFill.col.price"), numeric: true, priority: 2, cell: (a) => (a.price ? formatPrice(a.price) : DASH) },
    { id: "trade", header: t("foreignFill.col.tradeId"), numeric: true, priority: 3, cell: (a) => String(a.tradeId) },
  ];

  return (
    <Panel title={t("foreignFill.title")} tone={status.alarms.length > 0 ? "danger" : "default"} aside={<StatusPill status={pill.status} label={t(pill.key)} />}>
      <p>{t("foreignFill.desc")}</p>
      <p className="oe-muted">{t("foreignFill.oneDevice")}</p>
      {status.alarms.length > 0 ? (
        <>
          <p className="oe-note" data-tone="error" role="alert">
            {t("foreignFill.alarm")}
          </p>
          <DataTable label={t("foreignFill.title")} compact columns={columns} rows={alarms} rowKey={(a) => `${a.symbol}:${a.tradeId}`} />
          <div className="oe-toolbar oe-foreign__ack">
            <Button size="sm" variant="danger" disabled={busy} onClick={() => void act(ack)}>
              {t("foreignFill.ack")}
            </Button>
            <span className="oe-muted">{t("foreignFill.ackNote")}</span>
          </div>
        </>
      ) : null}
      <Switch
        label={t("foreignFill.switch")}
        description={t("foreignFill.handTrades")}
        checked={status.enabled}
        disabled={busy}
        onChange={(on) => void act(() => setEnabled(on))}
      />
      {status.lastError ? (
        <p className="oe-note">{t("foreignFill.checkFailed", { reason: preflightCodeText(status.lastError, "Binance") })}</p>
      ) : status.lastCheckMs ? (
        <p className="oe-note">{t("foreignFill.lastCheck", { time: formatClockTime(status.lastCheckMs) })}</p>
      ) : null}
      {failure ? (
        <p className="oe-note" data-tone="error" role="alert">
          {failure}
        </p>
      ) : null}
    </Panel>
  );
}
