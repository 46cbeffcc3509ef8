// The settings page's right pane: "This installation" and Help. Help is also
// shown on the account page.
import { useTranslation } from "react-i18next";
import { openHelpLink } from "../../data/app/api";
import type { AppInfo } from "../../data/app/api";
import { idleDuration } from "../health";
import { useDeskContext } from "../../data/workspace/context";
import { Link } from "../../router/hooks";
import { DASH } from "../../lib/format";
import { Icon } from "../../ui/icons";
import { FactsList, Panel } from "../../ui/Panel";
import { updateStateText, useUpdateStore } from "../update";
import { linkStateKey, type LinkStateView } from "../devices";

/** The build fact: "—" without the information; the testnet identity is named. */
export function buildText(info: AppInfo | null, t: (k: string) => string): string {
  if (!info) return DASH;
  const testnet = typeof info.identifier === "string" && info.identifier.endsWith(".testnet");
  return testnet ? `${t("settings.about.liveBuild")} · ${t("settings.about.testnetBuild")}` : t("settings.about.liveBuild");
}

export function InstallationPanel({ info, link, alertsOn, alertsTotal }: { info: AppInfo | null; link: LinkStateView | null; alertsOn: number; alertsTotal: number }) {
  const { t } = useTranslation();
  const { version, endpoints, vault } = useDeskContext();
  const idle = idleDuration(vault.status.idleTimeoutMinutes);
  const production = endpoints ? endpoints.binanceIsProduction : null;
  const update = useUpdateStore();
  const offered = update.status === "available" || update.status === "installing";
  return (
    <Panel title={t("settings.summary.title")}>
      <FactsList
        rows={[
          { label: t("settings.summary.version"), value: version ?? DASH },
          { label: t("settings.summary.updates"), value: updateStateText(update, t), tone: offered ? "warn" : undefined },
          { label: t("settings.summary.build"), value: buildText(info, t) },
          {
            label: t("settings.summary.orders"),
            value: production === null ? DASH : production ? t("accounts.production") : t("app.testnetBadge"),
            tone: production === false ? "warn" : undefined,
          },
          {
            label: t("settings.summary.vault"),
            value: `${t("settings.summary.vaultUnlocked")} · ${t(idle.key, idle.count === undefined ? undefined : { count: idle.count })}`,
          },
          { label: t("settings.summary.keys"), value: String(vault.credentials.length) },
          { label: t("settings.summary.phone"), value: link ? t(linkStateKey(link)) : DASH },
          { label: t("settings.summary.alerts"), value: `${alertsOn} / ${alertsTotal}` },
        ]}
      />
    </Panel>
  );
}

export function HelpPanel() {
  const { t } = useTranslation();
  return (
    <Panel title={t("settings.help.title")}>
      <ul className="oe-helplist">
        <li>
          <Link to="/guide">{t("settings.help.guide")}</Link>
        </li>
        <li>
          <Link to="/faq?s=settings">{t("settings.help.faq")}</Link>
        </li>
        <li>
          <button type="button" className="oe-linkbtn" onClick={() => void openHelpLink("userGuide").catch(() => {})}>
            {t("settings.help.userGuide")}
            <Icon name="external" size={13} />
          </button>
        </li>
        <li>
          <button type="button" className="oe-linkbtn" onClick={() => void openHelpLink("support").catch(() => {})}>
            {t("settings.help.support")}
          </button>
        </li>
      </ul>
    </Panel>
  );
}
