// What the window shows before the workspace: a decorated stage with its top
// bar and the loading, sign-in or vault screen.
import { useEffect, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { getEndpoints } from "../data/app/api";
import { ConnectionChecks } from "../features/health/ConnectionChecks";
import type { MembershipStore } from "../data/membership/store";
import type { VaultStore } from "../data/vault/store";
import { useAlive } from "../lib/poll";
import { Button } from "../ui/Button";
import { Chip } from "../ui/Chip";
import { LanguagePicker } from "../ui/LanguagePicker";
import { Logo } from "../ui/Logo";
import { ThemeSwitcher } from "../ui/ThemeSwitcher";
import { ReloadedNotice } from "./ReloadedNotice";

export function LoadingScreen() {
  const { t } = useTranslation();
  return (
    <div className="oe-stage__loading" role="status">
      <Logo size={32} animate="signature" />
      <span className="oe-stage__loadingtext">{t("workspace.loading")}</span>
    </div>
  );
}

function TopBar({ membership, vault }: { membership: MembershipStore; vault: VaultStore }) {
  const { t } = useTranslation();
  const [testnet, setTestnet] = useState<{ host: string } | null>(null);
  const alive = useAlive();
  useEffect(() => {
    getEndpoints()
      .then((e) => alive() && e && e.binanceIsProduction === false && setTestnet({ host: e.binanceFuturesBase }))
      .catch(() => {});
  }, [alive]);
  const binance = vault.credentials.some((c) => c.exchangeId === "binance");
  const who = membership.view.displayName || membership.view.email;
  return (
    <header className="oe-stage__top">
      <div className="oe-stage__brand">
        <Logo size={22} />
        <span className="oe-stage__word">{t("app.name")}</span>
        <span className="oe-badge">{t("app.beta")}</span>
        {testnet ? (
          <Chip tone="warn" title={t("app.testnetTooltip", { host: testnet.host })}>
            {t("app.testnetBadge")}
          </Chip>
        ) : null}
      </div>
      <div className="oe-stage__tools">
        <ConnectionChecks exchangeId={binance ? "binance" : null} exchangeName={binance ? "Binance" : null} />
        {membership.view.authenticated ? (
          <div className="oe-accountchip">
            <span className="oe-accountchip__who">{who}</span>
            <Button variant="ghost" size="xs" disabled={membership.busy} onClick={() => void membership.signOut().catch(() => {})}>
              {t("membership.signOut")}
            </Button>
          </div>
        ) : null}
        <LanguagePicker />
        <ThemeSwitcher />
      </div>
    </header>
  );
}

export function Stage({ membership, vault, children }: { membership: MembershipStore; vault: VaultStore; children: ReactNode }) {
  return (
    <div className="oe-stage">
      <div className="oe-stage__backdrop" aria-hidden="true" />
      <TopBar membership={membership} vault={vault} />
      <ReloadedNotice />
      <main className="oe-stage__main">{children}</main>
    </div>
  );
}
