import { useTranslation } from "react-i18next";
import { Icon } from "./icons";
import { THEME_ICONS, THEME_MODES, useTheme } from "./theme";
import { Tooltip } from "./Tooltip";

/** Four segments on a sliding pill: light, dark, contrast, system. */
export function ThemeSwitcher() {
  const { t } = useTranslation();
  const { mode, setMode } = useTheme();
  const index = THEME_MODES.indexOf(mode);
  return (
    <div className="oe-themeswitch" role="radiogroup" aria-label={t("theme.toggle")} style={{ ["--oe-index" as string]: index }}>
      <span className="oe-themeswitch__pill" aria-hidden="true" />
      {THEME_MODES.map((m) => (
        <Tooltip key={m} content={t(`theme.${m}`)} placement="bottom">
          <button
            type="button"
            role="radio"
            aria-checked={m === mode}
            aria-label={t(`theme.${m}`)}
            className="oe-themeswitch__seg"
            tabIndex={m === mode ? 0 : -1}
            onClick={() => setMode(m)}
            onKeyDown={(e) => {
              const step = e.key === "ArrowRight" || e.key === "ArrowDown" ? 1 : e.key === "ArrowLeft" || e.key === "ArrowUp" ? -1 : 0;
              if (!step) return;
              e.preventDefault();
              const next = THEME_MODES[(THEME_MODES.indexOf(mode) + step + THEME_MODES.length) % THEME_MODES.length];
              setMode(next);
              const group = e.currentTarget.closest(".oe-themeswitch");
              requestAnimationFrame(() => group?.querySelector<HTMLButtonElement>(`[aria-checked="true"]`)?.focus());
            }}
          >
            <Icon name={THEME_ICONS[m]} />
          </button>
        </Tooltip>
      ))}
    </div>
  );
}
