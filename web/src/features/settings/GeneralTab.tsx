// General: language with format previews, theme cards, keyboard shortcuts and motion.
import { Fragment } from "react";
import { useTranslation } from "react-i18next";
import { currentLocale } from "../../i18n";
import { formatDateTime, formatNumber, formatSignedPercent } from "../../lib/format";
import { platform } from "../../lib/platform";
import { Segmented } from "../../ui/controls/Segmented";
import { LanguagePicker } from "../../ui/LanguagePicker";
import { useMotion, type MotionPref } from "../../ui/motion";
import { FactsList, Panel } from "../../ui/Panel";
import { THEME_MODES, useTheme, type ThemeMode } from "../../ui/theme";
import { useNow } from "../../ui/useNow";
import { desktopContext, useDesktop } from "../../data/app/info";

export interface ShortcutRow {
  keys: string[];
  action: string;
}

/** The shortcut table for a platform: "Cmd" and brackets on macOS, "Ctrl" and "Alt" with arrows elsewhere. */
export function shortcutRows(mac: boolean): ShortcutRow[] {
  const mod = mac ? "Cmd" : "Ctrl";
  return [
    { keys: [mod, "1…9"], action: "settings.shortcut.jump" },
    { keys: [mod, ","], action: "settings.shortcut.settings" },
    { keys: ["N"], action: "settings.shortcut.newBot" },
    { keys: ["/"], action: "settings.shortcut.search" },
    { keys: [mod, "B"], action: "settings.shortcut.sidebar" },
    { keys: mac ? ["Cmd", "[ / ]"] : ["Alt", "←/→"], action: "settings.shortcut.history" },
    { keys: mac ? ["Cmd", "Shift", "[ / ]"] : ["Ctrl", "Shift", "←/→"], action: "settings.shortcut.tabs" },
    { keys: ["Esc"], action: "settings.shortcut.close" },
    { keys: ["↑/↓"], action: "settings.shortcut.navList" },
  ];
}

function timeZone(): string | null {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || null;
  } catch {
    return null;
  }
}

function LanguagePanel() {
  const { t, i18n } = useTranslation();
  const now = useNow();
  // The previews follow the language in use.
  void i18n.resolvedLanguage;
  const locale = currentLocale();
  const zone = timeZone();
  // The preview of dates is written as every date of the page is.
  const date = formatDateTime(now, locale);
  return (
    <Panel title={t("settings.language")}>
      <div className="oe-settings__lang">
        <LanguagePicker />
      </div>
      <FactsList
        rows={[
          { label: t("settings.numberPreview"), value: formatNumber(1234567.89, { minimumFractionDigits: 2, maximumFractionDigits: 2 }, locale) },
          { label: t("settings.amountPreview"), value: `${formatNumber(1250.5, { minimumFractionDigits: 2, maximumFractionDigits: 2 }, locale)} USDT` },
          { label: t("settings.percentPreview"), value: formatSignedPercent(-1.25, 2, locale) },
          { label: t("settings.datePreview"), value: date },
          ...(zone ? [{ label: t("settings.timeZone"), value: zone }] : []),
        ]}
      />
      <p className="oe-panel__note">{t("settings.languageHint")}</p>
    </Panel>
  );
}

function ThemePanel() {
  const { t } = useTranslation();
  const { mode, resolved, setMode } = useTheme();
  const context = desktopContext(useDesktop());
  const hint = (m: ThemeMode) =>
    m === "system" ? t("settings.themeHint.system", { context, current: t(`settings.themeOption.${resolved}`) }) : t(`settings.themeHint.${m}`);
  return (
    <Panel title={t("settings.theme")}>
      <div className="oe-themecards" role="group" aria-label={t("settings.theme")}>
        {THEME_MODES.map((m) => (
          <button key={m} type="button" className="oe-themecard" aria-pressed={m === mode} onClick={() => setMode(m)}>
            <span className="oe-themecard__preview" data-preview={m} aria-hidden="true">
              <span className="oe-themecard__bar" />
              <span className="oe-themecard__line" />
              <span className="oe-themecard__line oe-themecard__line--short" />
            </span>
            <span className="oe-themecard__name">{t(`settings.themeOption.${m}`)}</span>
            <span className="oe-themecard__hint">{hint(m)}</span>
          </button>
        ))}
      </div>
    </Panel>
  );
}

function ShortcutsPanel() {
  const { t } = useTranslation();
  const rows = shortcutRows(platform() === "macos");
  return (
    <Panel title={t("settings.shortcuts")}>
      <table className="oe-shortcuts">
        <thead>
          <tr>
            <th scope="col" className="oe-shortcuts__keys">
              {t("settings.shortcutKeys")}
            </th>
            <th scope="col">{t("settings.shortcutAction")}</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((r) => (
            <tr key={r.action}>
              <td className="oe-shortcuts__keys">
                {r.keys.map((k, i) => (
                  <Fragment key={i}>
                    {i > 0 ? <span className="oe-shortcuts__plus">+</span> : null}
                    <kbd className="oe-kbd">{k}</kbd>
                  </Fragment>
                ))}
              </td>
              <td>{t(r.action)}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <p className="oe-panel__note">{t("settings.shortcutsHint")}</p>
    </Panel>
  );
}

function MotionPanel() {
  const { t } = useTranslation();
  const motion = useMotion();
  const desktop = useDesktop();
  const options = (["full", "reduced", "off"] as const).map((v) => ({ value: v, label: t(`settings.motionOption.${v}`) }));
  return (
    <Panel title={t("settings.motion")}>
      <Segmented<MotionPref> label={t("settings.motion")} value={motion.pref} options={options} onChange={motion.setPref} />
      <p className="oe-panel__note">{t(`settings.motionDesc.${motion.level}`)}</p>
      {motion.osReduces ? (
        <p className="oe-panel__note">
          {t("settings.motionOs")} {t("settings.motionHint", { context: desktopContext(desktop) })}
        </p>
      ) : null}
    </Panel>
  );
}

export function GeneralTab() {
  return (
    <div className="oe-settings__tab">
      <LanguagePanel />
      <ThemePanel />
      <ShortcutsPanel />
      <MotionPanel />
    </div>
  );
}
