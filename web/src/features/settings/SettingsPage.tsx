// "/settings": one page of seven tabs chosen by the `tab` parameter, with the
// side navigation and its status lines, and the installation and help panes.
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { currentLanguage, LANGUAGES } from "../../i18n/languages";
import { useQueryParam } from "../../router/hooks";
import { Icon } from "../../ui/icons";
import { PageFrame } from "../../ui/PageFrame";
import { useTheme } from "../../ui/theme";
import { useNotifyPrefs } from "../alerts";
import { DevicesTab, linkStateKey, useLinkState } from "../devices";
import { TvLinkTab } from "../tvlink";
import { useDeskContext } from "../../data/workspace/context";
import { useAppInfo } from "./appInfo";
import { AboutTab } from "./AboutTab";
import { BackupTab } from "./BackupTab";
import { GeneralTab } from "./GeneralTab";
import { KeysTab } from "./KeysTab";
import { categoriesOn, NOTIFY_TOTAL, NotificationsTab } from "./NotificationsTab";
import { HelpPanel, InstallationPanel } from "./panels";
import { SETTINGS_TABS, tabOf, tabParam, type SettingsTab } from "./tabs";

/** The endonym of a language code, or the code itself when it is not one of ours. */
export function languageName(code: string | undefined): string {
  const l = code ? LANGUAGES.find((x) => x.code === code || code.startsWith(x.code)) : undefined;
  return l ? l.name : (code ?? currentLanguage(undefined).name);
}

export function SettingsPage() {
  const { t, i18n } = useTranslation();
  const [param, setParam] = useQueryParam("tab");
  const tab = tabOf(param);
  const { mode } = useTheme();
  const { prefs } = useNotifyPrefs();
  const { vault, version } = useDeskContext();
  const info = useAppInfo();
  const link = useLinkState();
  const on = categoriesOn(prefs);

  const status: Partial<Record<SettingsTab, { text: string; attention?: boolean }>> = {
    general: { text: `${languageName(i18n.resolvedLanguage)} · ${t(`settings.themeOption.${mode}`)}` },
    notifications: { text: t("settings.navStatus.alerts", { on, total: NOTIFY_TOTAL }), attention: on < NOTIFY_TOTAL },
    keys: { text: t("settings.navStatus.keys", { count: vault.credentials.length }) },
  };
  if (link) status.devices = { text: t(linkStateKey(link)) };
  if (version) status.about = { text: `v${version}` };

  const nav = (
    <nav className="oe-settings__nav" aria-label={t("settings.sectionsLabel")}>
      <ul>
        {SETTINGS_TABS.map((x) => {
          const s = status[x.id];
          return (
            <li key={x.id}>
              <button
                type="button"
                className="oe-settings__navitem"
                aria-current={x.id === tab ? "page" : undefined}
                onClick={() => setParam(tabParam(x.id))}
              >
                <Icon name={x.icon} />
                <span className="oe-settings__navtext">
                  <span className="oe-settings__navtitle">{t(`settings.tabs.${x.id}`)}</span>
                  <span className="oe-settings__navhint">{t(`settings.navHint.${x.id}`)}</span>
                  {s ? (
                    <span className="oe-settings__navstatus" data-attention={s.attention ? "true" : undefined}>
                      {s.text}
                    </span>
                  ) : null}
                </span>
              </button>
            </li>
          );
        })}
      </ul>
    </nav>
  );

  const body: Record<SettingsTab, ReactNode> = {
    general: <GeneralTab />,
    notifications: <NotificationsTab />,
    tradingview: <TvLinkTab />,
    devices: <DevicesTab />,
    keys: <KeysTab />,
    backup: <BackupTab />,
    about: <AboutTab />,
  };

  return (
    <PageFrame
      title={t("nav.settings")}
      left={nav}
      leftLabel={t("settings.sectionsLabel")}
      right={
        <>
          <InstallationPanel info={info} link={link} alertsOn={on} alertsTotal={NOTIFY_TOTAL} />
          <HelpPanel />
        </>
      }
    >
      <div className="oe-settings" data-tab={tab}>
        <header className="oe-settings__head">
          <h2 className="oe-settings__title">{t(`settings.tabs.${tab}`)}</h2>
          <p className="oe-settings__hint">{t(`settings.navHint.${tab}`)}</p>
        </header>
        {body[tab]}
      </div>
    </PageFrame>
  );
}
