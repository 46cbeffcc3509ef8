// Notifications: which alert categories the bell shows, in three groups,
// then where Telegram messages go.
import { useTranslation } from "react-i18next";
import { type AlertCategory, type Severity, useNotifyPrefs, useAllAlerts } from "../alerts";
import { Button } from "../../ui/Button";
import { Switch } from "../../ui/controls/Switch";
import { Panel } from "../../ui/Panel";
import { TelegramPanel } from "../telegram";
import { desktopContext, useDesktop } from "../../data/app/info";

export const NOTIFY_GROUPS: readonly { id: string; rows: readonly { category: AlertCategory; severity: Severity }[] }[] = [
  {
    id: "safety",
    rows: [
      { category: "killSwitch", severity: "danger" },
      { category: "portfolioRisk", severity: "danger" },
      { category: "stopLoss", severity: "warn" },
      { category: "vaultAutoLock", severity: "info" },
    ],
  },
  {
    id: "bots",
    rows: [
      { category: "botError", severity: "danger" },
      { category: "budget", severity: "warn" },
      { category: "dealClosed", severity: "info" },
    ],
  },
  {
    id: "market",
    rows: [
      { category: "serverDown", severity: "warn" },
      { category: "regime", severity: "warn" },
    ],
  },
];

export const NOTIFY_TOTAL = NOTIFY_GROUPS.reduce((n, g) => n + g.rows.length, 0);

/** How many of the grouped categories are switched on. */
export const categoriesOn = (prefs: Record<AlertCategory, boolean>) =>
  NOTIFY_GROUPS.reduce((n, g) => n + g.rows.filter((r) => prefs[r.category]).length, 0);

export function NotificationsTab() {
  const { t } = useTranslation();
  const desktop = useDesktop();
  const { prefs, storageBlocked, setPref } = useNotifyPrefs();
  const all = useAllAlerts();
  const on = categoriesOn(prefs);
  const countOf = (c: AlertCategory) => all.filter((a) => a.category === c).length;
  return (
    <div className="oe-settings__tab">
      <Panel
        title={t("settings.inAppAlerts")}
        aside={
          <Button
            size="sm"
            variant="secondary"
            disabled={on === NOTIFY_TOTAL}
            onClick={() => NOTIFY_GROUPS.forEach((g) => g.rows.forEach((r) => !prefs[r.category] && setPref(r.category, true)))}
          >
            {t("settings.notify.allOn")}
          </Button>
        }
      >
        <p className="oe-panel__text">{t("settings.notify.lede", { context: desktopContext(desktop) })}</p>
        {storageBlocked ? (
          <p className="oe-form__error" role="alert">
            {t("settings.storageBlocked")}
          </p>
        ) : null}
      </Panel>
      {NOTIFY_GROUPS.map((g) => (
        <Panel key={g.id} title={t(`settings.notify.group.${g.id}`)}>
          <ul className="oe-notify">
            {g.rows.map(({ category, severity }) => {
              const count = countOf(category);
              return (
                <li key={category} className="oe-notify__row" data-off={prefs[category] ? undefined : "true"}>
                  <span className="oe-notify__severity" data-tone={severity}>
                    {t(`settings.notify.severity.${severity}`)}
                  </span>
                  <div className="oe-notify__main">
                    <Switch
                      label={t(`alerts.category.${category}`)}
                      description={
                        <>
                          {t(`settings.notify.desc.${category}`)}
                          {prefs[category] ? null : <span className="oe-notify__off"> {t("settings.notify.offNote")}</span>}
                        </>
                      }
                      checked={prefs[category]}
                      onChange={(v) => setPref(category, v)}
                    />
                    <span className="oe-notify__now" data-active={count > 0 ? "true" : undefined}>
                      {t("settings.notify.activeNow", { count })}
                    </span>
                  </div>
                </li>
              );
            })}
          </ul>
        </Panel>
      ))}
      <TelegramPanel />
    </div>
  );
}
