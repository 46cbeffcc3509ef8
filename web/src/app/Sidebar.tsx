// The navigation sidebar: five groups, the footer, three modes by width.
import { useEffect, useRef, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { useDeskContext } from "../data/workspace/context";
import { Link } from "../router/hooks";
import { Chip, StatusDot } from "../ui/Chip";
import { Icon } from "../ui/icons";
import { Logo } from "../ui/Logo";
import { THEME_ICONS, useTheme } from "../ui/theme";
import { Tooltip } from "../ui/Tooltip";
import {
  badgeCountText,
  FOOTER_ITEMS,
  groupOf,
  NAV_GROUPS,
  railDot,
  type NavBadge,
  type NavId,
  type NavItem,
  type SidebarMode,
} from "./navigation";

export interface SidebarProps {
  mode: SidebarMode;
  drawerOpen: boolean;
  current: NavId | null;
  groups: Record<string, boolean>;
  badges: Partial<Record<NavId, NavBadge>>;
  onToggleGroup: (id: string) => void;
  onToggle: () => void;
  onCloseDrawer: () => void;
}

/** Whether a group shows its items. */
export function groupShown(mode: SidebarMode, groupId: string, current: NavId | null, stored: Record<string, boolean>): boolean {
  if (mode === "rail") return true;
  if (current && groupOf(current)?.id === groupId) return true;
  return stored[groupId] !== false;
}

function Badge({ badge, t }: { badge: NavBadge | undefined; t: (k: string, v?: Record<string, unknown>) => string }) {
  if (!badge) return null;
  const count = badgeCountText(badge);
  return (
    <span className="oe-sidebar__badges">
      {badge.dots.map((d) => (
        <StatusDot key={d.labelKey} tone={d.tone} label={t(d.labelKey)} />
      ))}
      {badge.chips.map((c) => (
        <Chip key={c.label} tone={c.tone} title={t(c.titleKey)}>
          {c.label}
        </Chip>
      ))}
      {count ? (
        <span className="oe-sidebar__count" aria-label={badge.labelKey ? t(badge.labelKey, badge.labelValues) : undefined}>
          {count}
        </span>
      ) : null}
    </span>
  );
}

function badgeText(badge: NavBadge | undefined, t: (k: string, v?: Record<string, unknown>) => string): string {
  if (!badge) return "";
  const parts = [...badge.dots.map((d) => t(d.labelKey)), ...badge.chips.map((c) => t(c.titleKey))];
  if (badgeCountText(badge) && badge.labelKey) parts.push(t(badge.labelKey, badge.labelValues));
  return parts.join(" · ");
}

export function Sidebar(props: SidebarProps) {
  const { mode, drawerOpen, current, groups, badges, onToggleGroup, onToggle, onCloseDrawer } = props;
  const { t } = useTranslation();
  const ctx = useDeskContext();
  const theme = useTheme();
  const root = useRef<HTMLElement>(null);
  const lastFocused = useRef<string | null>(null);
  const rail = mode === "rail";
  const hidden = mode === "drawer" && !drawerOpen;
  const tt = (k: string, v?: Record<string, unknown>) => String(t(k, v as never));

  // The current item scrolls into view.
  useEffect(() => {
    root.current?.querySelector<HTMLElement>('[aria-current="page"]')?.scrollIntoView?.({ block: "nearest" });
  }, [current]);

  // Opening the drawer moves focus to the current item on the next frame.
  useEffect(() => {
    if (mode !== "drawer" || !drawerOpen) return;
    const frame = requestAnimationFrame(() => {
      const el = root.current?.querySelector<HTMLElement>('[aria-current="page"]') ?? root.current?.querySelector<HTMLElement>("a, button");
      el?.focus();
    });
    return () => cancelAnimationFrame(frame);
  }, [mode, drawerOpen]);

  const entries = () => [...(root.current?.querySelectorAll<HTMLElement>("[data-nav-entry]") ?? [])];
  const tabStop = lastFocused.current ?? current ?? "dashboard";

  const onKey = (e: KeyboardEvent<HTMLElement>) => {
    const list = entries();
    const at = list.indexOf(document.activeElement as HTMLElement);
    const focus = (el: HTMLElement | undefined) => {
      if (!el) return;
      lastFocused.current = el.dataset.navEntry ?? null;
      el.focus();
    };
    let handled = true;
    if (e.key === "ArrowDown") focus(list[at < 0 ? 0 : (at + 1) % list.length]);
    else if (e.key === "ArrowUp") focus(list[at <= 0 ? list.length - 1 : at - 1]);
    else if (e.key === "Home") focus(list[0]);
    else if (e.key === "End") focus(list[list.length - 1]);
    else if ((e.key === "ArrowLeft" || e.key === "ArrowRight") && !rail && at >= 0) {
      const groupId = list[at].dataset.navGroup;
      const group = NAV_GROUPS.find((g) => g.id === groupId);
      const own = current ? groupOf(current)?.id === groupId : false;
      if (group?.collapsible && !own) {
        const open = groups[group.id] !== false;
        if (e.key === "ArrowLeft" && open) onToggleGroup(group.id);
        if (e.key === "ArrowRight" && !open) onToggleGroup(group.id);
        if (e.key === "ArrowLeft") {
          requestAnimationFrame(() => focus(root.current?.querySelector<HTMLElement>(`[data-nav-entry="group:${group.id}"]`) ?? undefined));
        }
      } else handled = e.key === "ArrowLeft" || e.key === "ArrowRight";
    } else if (e.key === "Escape" && mode === "drawer") onCloseDrawer();
    else if (e.key === "Tab" && mode === "drawer" && drawerOpen) {
      const all = [...(root.current?.querySelectorAll<HTMLElement>("a[href], button:not([disabled])") ?? [])];
      const i = all.indexOf(document.activeElement as HTMLElement);
      if (e.shiftKey && i <= 0) all[all.length - 1]?.focus();
      else if (!e.shiftKey && i === all.length - 1) all[0]?.focus();
      else handled = false;
    } else handled = false;
    if (handled) e.preventDefault();
  };

  const item = (it: NavItem, groupId: string) => {
    const badge = badges[it.id];
    const label = t(it.labelKey);
    const isCurrent = current === it.id;
    const extra = badgeText(badge, tt);
    const link = (
      <Link
        to={it.path}
        className="oe-sidebar__item"
        aria-current={isCurrent ? "page" : undefined}
        aria-label={rail ? [label, extra].filter(Boolean).join(" · ") : undefined}
        data-nav-entry={it.id}
        data-nav-group={groupId}
        tabIndex={tabStop === it.id ? 0 : -1}
        onFocus={() => (lastFocused.current = it.id)}
        onClick={() => onCloseDrawer()}
      >
        <span className="oe-sidebar__icon">
          <Icon name={it.icon} size={18} />
          {rail && railDot(badge) ? <span className="oe-sidebar__raildot" data-tone={railDot(badge)!} aria-hidden="true" /> : null}
        </span>
        {!rail ? <span className="oe-sidebar__label">{label}</span> : null}
        {!rail && it.keyHint ? <kbd className="oe-sidebar__kbd">{it.keyHint}</kbd> : null}
        {!rail ? <Badge badge={badge} t={tt} /> : null}
      </Link>
    );
    return (
      <li key={it.id}>
        {rail ? (
          <Tooltip content={[label, extra].filter(Boolean).join(" · ")} placement="right">
            {link}
          </Tooltip>
        ) : (
          link
        )}
      </li>
    );
  };

  const email = ctx.membership.view.email;
  const initial = email ? email.charAt(0).toUpperCase() : "?";
  const running = (badges.bots?.count ?? 0) > 0;

  return (
    <nav
      ref={root}
      className="oe-sidebar"
      data-mode={mode}
      data-open={mode === "drawer" ? String(drawerOpen) : undefined}
      aria-label={t("nav.label")}
      hidden={hidden}
      onKeyDown={onKey}
    >
      <div className="oe-sidebar__brand">
        <Logo size={22} animate={running ? "running" : "static"} />
        {!rail ? (
          <>
            <span className="oe-sidebar__word">{t("app.name")}</span>
            <span className="oe-badge">{t("app.beta")}</span>
          </>
        ) : null}
      </div>
      <div className="oe-sidebar__scroll">
        {NAV_GROUPS.map((g) => {
          const shown = groupShown(mode, g.id, current, groups);
          const own = current ? groupOf(current)?.id === g.id : false;
          const items = g.items.filter((i) => i.id !== "botNew" || shown);
          return (
            <div key={g.id} className="oe-sidebar__group" role="group" aria-labelledby={`oe-navg-${g.id}`}>
              {rail ? (
                <div id={`oe-navg-${g.id}`} className="oe-sidebar__sep" role="separator">
                  <span className="oe-sr">{t(g.labelKey)}</span>
                </div>
              ) : g.collapsible ? (
                <button
                  type="button"
                  id={`oe-navg-${g.id}`}
                  className="oe-sidebar__grouphead"
                  aria-expanded={shown}
                  disabled={own}
                  data-nav-entry={`group:${g.id}`}
                  data-nav-group={g.id}
                  tabIndex={tabStop === `group:${g.id}` ? 0 : -1}
                  onFocus={() => (lastFocused.current = `group:${g.id}`)}
                  onClick={() => onToggleGroup(g.id)}
                >
                  <span>{t(g.labelKey)}</span>
                  <span className="oe-sidebar__chev" data-open={shown ? "true" : "false"}>
                    <Icon name="chevron" size={12} />
                  </span>
                </button>
              ) : (
                <div id={`oe-navg-${g.id}`} className="oe-sidebar__grouphead oe-sidebar__grouphead--plain">
                  {t(g.labelKey)}
                </div>
              )}
              {shown ? <ul className="oe-sidebar__items">{items.map((i) => item(i, g.id))}</ul> : null}
            </div>
          );
        })}
      </div>
      <div className="oe-sidebar__footer">
        <ul className="oe-sidebar__items">
          {item(FOOTER_ITEMS[0], "footer")}
          <li>
            <Tooltip content={rail ? t("nav.account") : null} placement="right">
              <Link
                to="/account"
                className="oe-sidebar__item"
                aria-current={current === "account" ? "page" : undefined}
                aria-label={rail ? t("nav.account") : undefined}
                data-nav-entry="account"
                data-nav-group="footer"
                tabIndex={tabStop === "account" ? 0 : -1}
                onFocus={() => (lastFocused.current = "account")}
                onClick={() => onCloseDrawer()}
              >
                <span className="oe-sidebar__icon">
                  <span className="oe-avatar oe-avatar--sm" aria-hidden="true">
                    {initial}
                  </span>
                </span>
                {!rail ? <span className="oe-sidebar__label">{t("nav.account")}</span> : null}
              </Link>
            </Tooltip>
          </li>
        </ul>
        <div className="oe-sidebar__tools">
          <Tooltip content={t("nav.themeCycle", { mode: t(`theme.${theme.mode}`) })} placement="right">
            <button
              type="button"
              className="oe-iconbtn oe-iconbtn--sm"
              aria-label={t("nav.themeCycle", { mode: t(`theme.${theme.mode}`) })}
              data-nav-entry="theme"
              data-nav-group="footer"
              tabIndex={tabStop === "theme" ? 0 : -1}
              onFocus={() => (lastFocused.current = "theme")}
              onClick={theme.cycle}
            >
              <Icon name={THEME_ICONS[theme.mode]} size={16} />
            </button>
          </Tooltip>
          {mode !== "drawer" ? (
            <Tooltip content={`${rail ? t("nav.expand") : t("nav.collapse")} (Ctrl+B)`} placement="right">
              <button
                type="button"
                className="oe-iconbtn oe-iconbtn--sm"
                aria-label={rail ? t("nav.expand") : t("nav.collapse")}
                aria-keyshortcuts="Control+B"
                data-nav-entry="collapse"
                data-nav-group="footer"
                tabIndex={tabStop === "collapse" ? 0 : -1}
                onFocus={() => (lastFocused.current = "collapse")}
                onClick={onToggle}
              >
                <Icon name={rail ? "expand" : "collapse"} size={16} />
              </button>
            </Tooltip>
          ) : null}
        </div>
      </div>
    </nav>
  );
}
