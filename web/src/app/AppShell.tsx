// The workspace around every page: sidebar, header, banners, page, undo bar,
// status bar and the alerts drawer.
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { useTranslation } from "react-i18next";
import { translateErrorCode } from "../bridge/errors";
import { AlertsDrawer } from "../features/alerts/AlertsDrawer";
import { openDrawer, unreadAlerts } from "../features/alerts/unread";
import { useShownAlerts } from "../features/alerts/useAlerts";
import { pageAreaFor, useTermsGate } from "../features/terms/gate";
import { TermsPage } from "../features/terms/TermsPage";
import { startUpdateSchedule } from "../features/update/store";
import { UpdateBanner } from "../features/update/UpdateViews";
import { useDeskContext } from "../data/workspace/context";
import { isInShell } from "../bridge/bridge";
import { platform } from "../lib/platform";
import { Link, useRoute } from "../router/hooks";
import { goBack, goForward, navigate, startRouter } from "../router/router";
import { FrameSlotsContext } from "../ui/frame";
import { UndoBar } from "../ui/UndoBar";
import { Header } from "./Header";
import { ReloadedNotice } from "./ReloadedNotice";
import {
  NAV_COLLAPSED_KEY,
  NAV_GROUPS_KEY,
  NAV_PINNED_KEY,
  navBadges,
  navItemFor,
  readFlag,
  readGroups,
  sidebarMode,
  store,
  DRAWER_BELOW,
  EXPANDED_FROM,
} from "./navigation";
import { pageFor } from "./pages";
import { isField, overlayOpen, shortcutFor } from "./shortcuts";
import { Sidebar } from "./Sidebar";
import { StatusBar } from "./StatusBar";

const NARROW_BELOW = 768;

function useWindowWidth(): number {
  const [width, setWidth] = useState(() => window.innerWidth);
  useEffect(() => {
    const on = () => setWidth(window.innerWidth);
    window.addEventListener("resize", on);
    return () => window.removeEventListener("resize", on);
  }, []);
  return width;
}

export function TradingBlockedBanner() {
  const { t } = useTranslation();
  const ctx = useDeskContext();
  const code = ctx.desk.loaded ? ctx.desk.status.tradingBlocked : null;
  if (!code) return null;
  return (
    <div className="oe-banner" data-tone="danger" role="alert">
      <strong>{t("liveMode.blocked.head")}</strong> {translateErrorCode(code)}
      {code.split("|")[0].trim() === "riskConfigUnreadable" ? (
        <>
          {" "}
          <Link to="/risk?s=level">{t("nav.risk")}</Link>
        </>
      ) : null}
    </div>
  );
}

export function AppShell() {
  const { t } = useTranslation();
  const ctx = useDeskContext();
  const [started] = useState(() => {
    startRouter();
    return true;
  });
  const nav = useRoute();
  const route = nav.route;
  const width = useWindowWidth();
  const [collapsed, setCollapsed] = useState(() => readFlag(NAV_COLLAPSED_KEY));
  const [pinned, setPinned] = useState(() => readFlag(NAV_PINNED_KEY));
  const [groups, setGroups] = useState(readGroups);
  const [drawerOpen, setDrawerOpen] = useState(false);
  const [alertsOpen, setAlertsOpen] = useState(false);
  const [seen, setSeen] = useState<Set<string>>(() => new Set());
  const [fresh, setFresh] = useState<Set<string>>(() => new Set());
  const [heading, setHeading] = useState<HTMLElement | null>(null);
  const [actions, setActions] = useState<HTMLElement | null>(null);
  const terms = useTermsGate();
  const mode = sidebarMode(width, collapsed, pinned);

  // The update checks run for the whole run; a browser preview has no feed.
  useEffect(() => {
    if (isInShell()) startUpdateSchedule();
  }, []);

  // Every change of path closes the drawer.
  useEffect(() => setDrawerOpen(false), [route.path]);

  const toggle = useCallback(() => {
    const w = window.innerWidth;
    if (w < DRAWER_BELOW) setDrawerOpen((o) => !o);
    else if (w < EXPANDED_FROM)
      setPinned((p) => {
        store(NAV_PINNED_KEY, p ? "0" : "1");
        return !p;
      });
    else
      setCollapsed((c) => {
        store(NAV_COLLAPSED_KEY, c ? "0" : "1");
        return !c;
      });
  }, []);

  const toggleGroup = useCallback((id: string) => {
    setGroups((g) => {
      const next = { ...g, [id]: g[id] === false };
      store(NAV_GROUPS_KEY, JSON.stringify(next));
      return next;
    });
  }, []);

  // Global shortcuts; none while a dialog or the alerts drawer is open.
  const mac = platform() === "macos";
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (overlayOpen()) return;
      const action = shortcutFor(e, mac, isField(e.target));
      if (!action) return;
      switch (action.kind) {
        case "go":
          navigate(action.path);
          break;
        case "toggleSidebar":
          toggle();
          break;
        case "back":
          goBack();
          break;
        case "forward":
          goForward();
          break;
        case "swallow":
          break;
        case "search": {
          const field = document.querySelector<HTMLElement>("[data-page-search]");
          if (!field) return;
          field.focus();
          break;
        }
        case "closeDrawer":
          setDrawerOpen(false);
          return;
      }
      e.preventDefault();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [mac, toggle]);

  const current = navItemFor(route.id, route.params, nav.from, ctx.strategy.bots);
  const badges = useMemo(
    () =>
      navBadges({
        status: ctx.desk.status,
        statusLoaded: ctx.desk.loaded,
        strategy: ctx.strategy.bots,
        liveViews: ctx.liveViews,
        keyCount: ctx.vault.credentials.length,
      }),
    [ctx.desk.status, ctx.desk.loaded, ctx.strategy.bots, ctx.liveViews, ctx.vault.credentials.length],
  );

  const shown = useShownAlerts();
  const unread = unreadAlerts(shown, seen).length;
  const latestShown = useRef(shown);
  latestShown.current = shown;
  const onAlerts = () => {
    if (alertsOpen) {
      setAlertsOpen(false);
      return;
    }
    const r = openDrawer(latestShown.current, seen);
    setFresh(r.fresh);
    setSeen(r.seen);
    setAlertsOpen(true);
  };

  const skip = (e: MouseEvent<HTMLAnchorElement>) => {
    e.preventDefault();
    document.getElementById("oe-main-content")?.focus();
  };

  const slots = useMemo(() => ({ heading, actions }), [heading, actions]);
  const area = pageAreaFor(terms.decision, route.id);
  const drawer = mode === "drawer";

  return (
    <FrameSlotsContext.Provider value={slots}>
      <div className="oe-shell" data-sidebar={mode} data-started={started ? "true" : undefined}>
        <a className="oe-skiplink" href="#oe-main-content" onClick={skip}>
          {t("nav.skipToContent")}
        </a>
        <Sidebar
          mode={mode}
          drawerOpen={drawerOpen}
          current={current}
          groups={groups}
          badges={badges}
          onToggleGroup={toggleGroup}
          onToggle={toggle}
          onCloseDrawer={() => setDrawerOpen(false)}
        />
        {drawer && drawerOpen ? (
          <button type="button" className="oe-shell__scrim" aria-label={t("nav.closeMenu")} onClick={() => setDrawerOpen(false)} />
        ) : null}
        <div className="oe-shell__body">
          <Header
            drawer={drawer}
            drawerOpen={drawerOpen}
            onMenu={toggle}
            unread={unread}
            alertsOpen={alertsOpen}
            onAlerts={onAlerts}
            setHeading={setHeading}
            setActions={setActions}
          />
          <main className="oe-shell__main">
            <UpdateBanner />
            <TradingBlockedBanner />
            <ReloadedNotice />
            {heading ? (
              area === "page" ? (
                <div className="oe-shell__page" key={route.path}>
                  {pageFor(route)}
                </div>
              ) : area === "terms" ? (
                <TermsPage onAccepted={terms.accepted} />
              ) : null
            ) : null}
          </main>
          <UndoBar />
          <StatusBar narrow={width < NARROW_BELOW} />
        </div>
        <AlertsDrawer open={alertsOpen} alerts={shown} fresh={fresh} onClose={() => setAlertsOpen(false)} />
      </div>
    </FrameSlotsContext.Provider>
  );
}
