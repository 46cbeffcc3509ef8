// The real exchange account of one venue: balances, its open positions and
// direct closes that send real reduce-only market orders after "CLOSE".
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { DASH, formatNumber, formatPrice, toneOf } from "../../lib/format";
import { Button } from "../../ui/Button";
import { Chip } from "../../ui/Chip";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { MetricGrid, MetricTile } from "../../ui/controls/basic";
import { Panel } from "../../ui/Panel";
import { useNow } from "../../ui/useNow";
import { accountIsOld, useExchangeAccount, type AccountPosition } from "../../data/exchange/account";
import { exchangeName } from "../../data/exchange/store";
import { useDeskContext } from "../../data/workspace/context";
import { currentLocale } from "../../i18n";

/** Account amounts: two decimals in the system's own number format, whatever the page's language. */
export function accountAmount(value: number, signed = false): string {
  if (!Number.isFinite(value)) return DASH;
  const text = new Intl.NumberFormat(undefined, { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(value);
  return `${signed && value >= 0 ? "+" : ""}${text} USDT`;
}

type Asking = { kind: "all" } | { kind: "one"; position: AccountPosition } | null;

export function AccountPanel({ exchangeId }: { exchangeId: string }) {
  const { t } = useTranslation();
  const { vault, catalog } = useDeskContext();
  const store = useExchangeAccount(exchangeId, vault.keysLoaded);
  const now = useNow(5000);
  const [asking, setAsking] = useState<Asking>(null);
  const old = accountIsOld(store.lastOkAt, now);
  const blocked = old || store.closing !== null;
  const a = store.account;

  const size = (p: AccountPosition) => formatNumber(Math.abs(p.positionAmt), { maximumFractionDigits: 8 });
  const label = (name: string, idle: string) => (store.closing === name ? t("account.closing") : idle);

  let body;
  if (!a) body = store.error ? <p className="oe-positions__error" role="alert">{store.error}</p> : <p className="oe-note">{store.loading ? t("account.loading") : DASH}</p>;
  else
    body = (
      <>
        {store.error ? (
          <p className="oe-positions__error" role="alert">
            {t("account.stale")} {store.error}
          </p>
        ) : null}
        {store.lastOkAt !== null ? (
          <p className="oe-note">{t("account.lastUpdated", { time: new Date(store.lastOkAt).toLocaleTimeString(currentLocale(), { hour: "2-digit", minute: "2-digit", second: "2-digit" }) })}</p>
        ) : null}
        <MetricGrid label={t("account.title")} minTile={150}>
          <MetricTile label={t("account.walletBalance")} value={accountAmount(a.totalWalletBalance)} />
          <MetricTile label={t("account.available")} value={accountAmount(a.availableBalance)} />
          <MetricTile label={t("account.unrealizedPnl")} value={accountAmount(a.totalUnrealizedPnl, true)} tone={toneOf(a.totalUnrealizedPnl)} />
        </MetricGrid>
        {store.closeError ? (
          <p className="oe-positions__error" role="alert">
            {store.closeError}
          </p>
        ) : null}
        <div className="oe-account__positions">
          <h3 className="oe-section__title">
            {t("account.positions")}
            {a.positions.length > 0 ? <span className="oe-section__count">{a.positions.length}</span> : null}
          </h3>
          {a.positions.length === 0 ? (
            <p className="oe-note">{t("account.noPositions")}</p>
          ) : (
            <>
              <Button size="xs" variant="danger" disabled={blocked} onClick={() => setAsking({ kind: "all" })}>
                {label("*", t("account.closeAll"))}
              </Button>
              <ul className="oe-account__list">
                {a.positions.map((p) => (
                  <li key={p.symbol} data-symbol={p.symbol}>
                    <span aria-hidden="true">{p.positionAmt > 0 ? "▲" : "▼"}</span> {p.symbol} {size(p)} @ {formatPrice(p.entryPrice)}{" "}
                    <span data-tone={toneOf(p.unrealizedPnl)}>{accountAmount(p.unrealizedPnl, true)}</span>{" "}
                    <Button size="xs" variant="secondary" disabled={blocked} onClick={() => setAsking({ kind: "one", position: p })}>
                      {label(p.symbol, t("account.closeDirect"))}
                    </Button>
                  </li>
                ))}
              </ul>
              {old ? <p className="oe-positions__error">{t("positions.snapshotOld")}</p> : null}
              <p className="oe-note">{t("account.realOrderNote")}</p>
            </>
          )}
        </div>
      </>
    );

  const one = asking?.kind === "one" ? asking.position : null;
  return (
    <Panel title={t("account.title")} aside={<Chip tone="real">{exchangeName(catalog.exchanges, exchangeId)}</Chip>}>
      {body}
      <ConfirmDialog
        open={asking !== null}
        live
        danger
        word="CLOSE"
        title={one ? t("account.closeDirectTitle", { symbol: one.symbol }) : t("account.closeAll")}
        body={
          one
            ? `${t("positions.closeOneBody", { symbol: one.symbol, size: size(one) })} ${t("account.closeDirectNote")}`
            : t("positions.closeAllBody", { count: a?.positions.length ?? 0 })
        }
        confirmLabel={t("account.close")}
        onConfirm={() => {
          setAsking(null);
          if (one) void store.closePosition(one.symbol);
          else void store.closeAll();
        }}
        onCancel={() => setAsking(null)}
      />
    </Panel>
  );
}
