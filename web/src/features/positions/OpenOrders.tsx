// Open orders on the exchange: read on mount, every 30 s after each answer
// and on Refresh; a failed read keeps the last list, marked stale.
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { errorText, translateErrorCode } from "../../bridge/errors";
import { DASH, formatNumber, formatPrice } from "../../lib/format";
import { useAlive } from "../../lib/poll";
import { Link } from "../../router/hooks";
import { Button } from "../../ui/Button";
import { DataTable } from "../../ui/controls/DataTable";
import { SectionHeader } from "../../ui/controls/basic";
import * as exchangeApi from "../exchange/api";
import { orderKey, ownerCell, sideText, typeText, type OpenOrderView } from "./orders";
import { currentLocale } from "../../i18n";

export const OPEN_ORDERS_EVERY_MS = 30_000;

export function OpenOrders({ exchangeId }: { exchangeId: string }) {
  const { t } = useTranslation();
  const alive = useAlive();
  const [orders, setOrders] = useState<OpenOrderView[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [readAt, setReadAt] = useState<number | null>(null);
  const [reading, setReading] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const read = useCallback(async () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    setReading(true);
    try {
      const list = await exchangeApi.exchangeOpenOrders(exchangeId);
      if (!alive()) return;
      setOrders(Array.isArray(list) ? list : []);
      setError(null);
      setReadAt(Date.now());
    } catch (err) {
      if (!alive()) return;
      setError(errorText(err, translateErrorCode("binanceUnreachable")));
    } finally {
      if (alive()) {
        setReading(false);
        timer.current = setTimeout(() => void read(), OPEN_ORDERS_EVERY_MS);
      }
    }
  }, [alive, exchangeId, t]);

  useEffect(() => {
    void read();
    return () => {
      if (timer.current) clearTimeout(timer.current);
    };
  }, [read]);

  const refresh = (
    <Button size="xs" variant="secondary" disabled={reading} onClick={() => void read()}>
      {t("positions.orders.refresh")}
    </Button>
  );

  return (
    <SectionHeader level={3} title={t("positions.orders.title")} count={orders ? orders.length : null} aside={refresh}>
      {error ? (
        <p className="oe-positions__error" role="alert">
          {orders ? `${t("account.stale")} ` : ""}
          {error}
        </p>
      ) : null}
      {orders === null ? (
        error ? null : <p className="oe-note">{t("account.loading")}</p>
      ) : (
        <>
          <DataTable<OpenOrderView>
            label={t("positions.orders.title")}
            rows={orders}
            rowKey={orderKey}
            empty={t("positions.orders.none")}
            columns={[
              { id: "symbol", header: t("table.symbol"), cell: (o) => o.symbol },
              { id: "side", header: t("table.side"), cell: (o) => sideText(t, o.side) },
              { id: "type", header: t("positions.orders.type"), cell: (o) => typeText(t, o) },
              { id: "trigger", header: t("positions.orders.trigger"), numeric: true, cell: (o) => formatPrice(o.trigger) },
              { id: "price", header: t("positions.orders.price"), numeric: true, priority: 2, cell: (o) => formatPrice(o.price) },
              {
                id: "qty",
                header: t("positions.orders.qty"),
                numeric: true,
                cell: (o) => (o.closePosition ? t("positions.orders.closePosition") : typeof o.qty === "number" ? formatNumber(o.qty, { maximumFractionDigits: 8 }) : DASH),
              },
              {
                id: "bot",
                header: t("table.bot"),
                cell: (o) => {
                  const c = ownerCell(t, o.owner);
                  if (!c) return <span className="oe-note">{t("positions.orders.notFromApp")}</span>;
                  return (
                    <>
                      {c.link ? <Link to={c.link}>{c.name}</Link> : c.name}
                      {c.role ? ` · ${c.role}` : null}
                    </>
                  );
                },
              },
              { id: "id", header: t("positions.orders.id"), priority: 3, cell: (o) => String(o.id) },
            ]}
          />
          {readAt !== null && !error ? (
            <p className="oe-note">
              {t("positions.orders.note")} {t("account.lastUpdated", { time: new Date(readAt).toLocaleTimeString(currentLocale(), { hour: "2-digit", minute: "2-digit", second: "2-digit" }) })}
            </p>
          ) : null}
        </>
      )}
    </SectionHeader>
  );
}
