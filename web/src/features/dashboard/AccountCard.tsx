// The exchange account card of the dashboard: balance and positions of the
// first venue with a stored key.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { appInfo } from "../../data/app/api";
import { useExchangeAccount } from "../../data/exchange/account";
import { formatClockTime, formatNumber, formatUsdt } from "../../lib/format";
import { Link } from "../../router/hooks";
import { FactsList, Panel } from "../../ui/Panel";

// Fetched once per run; a failed fetch is tried again on the next mount.
let testnet: boolean | null = null;

function useTestnetIdentity(): boolean {
  const [value, setValue] = useState(testnet ?? false);
  useEffect(() => {
    if (testnet !== null) return;
    let alive = true;
    appInfo()
      .then((info) => {
        testnet = typeof info?.identifier === "string" && info.identifier.endsWith(".testnet");
        if (alive) setValue(testnet);
      })
      .catch(() => {});
    return () => {
      alive = false;
    };
  }, []);
  return value;
}

export function AccountCard({ exchangeId, keysLoaded }: { exchangeId: string; keysLoaded: number }) {
  const { t } = useTranslation();
  const demo = useTestnetIdentity();
  const store = useExchangeAccount(exchangeId, keysLoaded);
  const { account, error, lastOkAt } = store;
  return (
    <Panel
      tone="live"
      title={demo ? t("dashboard.exchangeAccountDemo") : t("dashboard.exchangeAccount")}
      aside={<Link to="/positions?tab=exchange">{t("positions.tabExchange")}</Link>}
    >
      {account ? (
        <FactsList
          rows={[
            { label: t("account.walletBalance"), value: formatUsdt(account.totalWalletBalance) },
            { label: t("account.positions"), value: formatNumber(account.positions.length) },
            { label: t("states.asOf"), value: lastOkAt === null ? "—" : formatClockTime(lastOkAt) },
          ]}
        />
      ) : null}
      {error ? (
        <p className="oe-panel__note" role="alert">
          {error}
        </p>
      ) : account ? null : (
        <p className="oe-muted">{t("account.loading")}</p>
      )}
    </Panel>
  );
}
