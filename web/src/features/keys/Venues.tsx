// The venues the app knows: prices, account, orders, testnet and live state.
import { useTranslation } from "react-i18next";
import { DataTable } from "../../ui/controls/DataTable";
import type { ExchangeInfo } from "../../data/exchange/types";

const marginText = (m: unknown): string => (typeof m === "string" ? m : Array.isArray(m) ? m.filter((x) => typeof x === "string").join(", ") : "—");

export function VenuesTable({ catalog, failed }: { catalog: ExchangeInfo[] | null; failed: boolean }) {
  const { t } = useTranslation();
  const rows = (catalog ?? []).filter((e) => !!e.venue);
  const yes = (v: boolean) => (v ? t("venues.yes") : t("venues.no"));
  return (
    <section className="oe-section oe-keys__venues">
      <h3 className="oe-section__title">{t("venues.title")}</h3>
      <DataTable<ExchangeInfo>
        label={t("venues.title")}
        rows={rows}
        rowKey={(e) => e.id}
        loading={catalog === null && !failed}
        compact
        bare
        columns={[
          { id: "name", header: t("venues.exchange"), keep: true, cell: (e) => e.name },
          { id: "margin", header: t("venue.margin"), priority: 2, cell: (e) => marginText(e.venue?.margin) },
          { id: "prices", header: t("venues.prices"), priority: 3, cell: (e) => yes(e.supportsFutures) },
          { id: "account", header: t("venues.account"), headerTip: t("venues.tip.account"), cell: (e) => (e.venue?.orders ? t("venues.yes") : <span className="oe-muted">{t("venues.no")}</span>) },
          { id: "orders", header: t("venues.orders"), headerTip: t("venues.tip.orders"), priority: 2, cell: (e) => (e.venue?.orders ? t("venues.built") : <span className="oe-muted">{t("venues.no")}</span>) },
          { id: "testnet", header: t("orders.testnet"), priority: 2, cell: (e) => yes(!!e.venue?.orders?.testnet) },
          {
            id: "live",
            header: t("venues.live.title"),
            keep: true,
            wrap: true,
            tone: (e) => (e.venue?.live === "verified" ? "up" : e.venue?.live === "paperOnly" ? "muted" : undefined),
            cell: (e) => t(`venues.live.${e.venue?.live ?? "paperOnly"}`),
          },
        ]}
      />
      <p className="oe-note">{t("venues.note")}</p>
    </section>
  );
}
