// "/account": who is signed in to vorloweb on this computer, where the
// sign-in is kept, the web account links, refresh and sign-out.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { DASH } from "../../lib/format";
import { Button } from "../../ui/Button";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { Icon } from "../../ui/icons";
import { PageFrame } from "../../ui/PageFrame";
import { FactsList, Panel } from "../../ui/Panel";
import { openHelpLink } from "../../data/app/api";
import { desktopContext, useDesktop } from "../../data/app/info";
import { SERVICE_NAME } from "../health";
import type { HealthSnapshot } from "../../data/health/types";
import { HelpPanel } from "../settings";
import { useDeskContext } from "../../data/workspace/context";

/** The name shown: display name, else e-mail, else the fallback. */
export function shownName(view: { displayName?: string | null; email?: string | null }, fallback: string): string {
  const name = view.displayName?.trim() ? view.displayName : view.email?.trim() ? view.email : null;
  return name ?? fallback;
}

/** The avatar's letter: the first character of the trimmed name in upper case, "?" when empty. */
export function avatarLetter(name: string): string {
  const first = [...name.trim()][0];
  return first ? first.toUpperCase() : "?";
}

/** The server connection text of the health snapshot. */
export function serverText(snapshot: HealthSnapshot | null): { key: string; tone?: string } {
  const level = snapshot?.server?.level;
  if (level === "ok") return { key: "statusbar.server.ok" };
  if (level === "warn" || level === "down") return { key: "statusbar.server.down", tone: "warn" };
  return { key: "statusbar.connecting" };
}

export function AccountPage() {
  const { t } = useTranslation();
  const { membership, endpoints, health, vault } = useDeskContext();
  const [confirm, setConfirm] = useState(false);
  const view = membership.view;
  const name = shownName(view, t("nav.account"));
  const email = view.email && view.email !== name ? view.email : null;
  const server = serverText(health);
  const desktop = useDesktop();

  const right = (
    <>
      <Panel title={t("accountPage.glanceTitle")}>
        <FactsList
          rows={[
            { label: SERVICE_NAME, value: t(server.key), tone: server.tone },
            { label: t("accountPage.keys"), value: String(vault.credentials.length) },
          ]}
        />
      </Panel>
      <HelpPanel />
    </>
  );

  return (
    <PageFrame title={t("nav.account")} right={right}>
      <div className="oe-accountpage">
        <section className="oe-accountpage__id">
          <span className="oe-accountpage__avatar" aria-hidden="true">
            {avatarLetter(name)}
          </span>
          <div className="oe-accountpage__who">
            <h2 className="oe-accountpage__name">{name}</h2>
            {email ? <p className="oe-accountpage__email">{email}</p> : null}
            <p className="oe-accountpage__note">{t("accountPage.signedInHere")}</p>
          </div>
          <div className="oe-accountpage__actions">
            <Button size="sm" variant="secondary" disabled={membership.busy} onClick={() => void membership.refresh().catch(() => {})}>
              {t("accountPage.refresh")}
            </Button>
            <Button size="sm" variant="ghost" disabled={membership.busy} onClick={() => setConfirm(true)}>
              {t("membership.signOut")}
            </Button>
          </div>
        </section>
        {membership.error ? (
          <p className="oe-form__error" role="alert">
            {membership.error}
          </p>
        ) : null}
        <Panel title={t("accountPage.sessionTitle")}>
          <FactsList
            rows={[
              { label: t("accountPage.service"), value: endpoints?.apiBase ?? DASH },
              { label: t("accountPage.keptIn"), value: t("accountPage.keptInValue", { context: desktopContext(desktop) }) },
              { label: t("accountPage.afterRestart"), value: t("accountPage.afterRestartValue") },
              { label: t("accountPage.testnet"), value: t("accountPage.testnetValue") },
            ]}
          />
          <p className="oe-panel__note">{t("accountPage.signOutNote")}</p>
        </Panel>
        <Panel title={t("accountPage.manageTitle")}>
          <p className="oe-panel__text">{t("accountPage.manageNote")}</p>
          <div className="oe-row">
            <Button size="sm" variant="secondary" onClick={() => void openHelpLink("webAccount").catch(() => {})}>
              {t("accountPage.webAccount")}
              <Icon name="external" size={13} />
            </Button>
            <Button size="sm" variant="secondary" onClick={() => void openHelpLink("webApiKeys").catch(() => {})}>
              {t("accountPage.webApiKeys")}
              <Icon name="external" size={13} />
            </Button>
          </div>
        </Panel>
      </div>
      <ConfirmDialog
        open={confirm}
        title={t("accountPage.signOutConfirmTitle")}
        body={t("accountPage.signOutNote")}
        confirmLabel={t("membership.signOut")}
        busy={membership.busy}
        onCancel={() => setConfirm(false)}
        onConfirm={() => {
          setConfirm(false);
          void membership.signOut().catch(() => {});
        }}
      />
    </PageFrame>
  );
}
