// The sidebar's table, its modes by width, its stored state, the route to nav
// item mapping and the nav badges.
import type { BotDeskStatus } from "../data/bots/types";
import { isActive, type LiveView, type StrategyBotView } from "../data/strategy/types";
import type { RouteId } from "../router/routes";
import type { IconName } from "../ui/icons";

export type NavId =
  | "dashboard"
  | "beforeYouTrade"
  | "assistant"
  | "bots"
  | "tvBot"
  | "pineBot"
  | "dcaBots"
  | "gridBots"
  | "botNew"
  | "presets"
  | "backtest"
  | "guide"
  | "faq"
  | "positions"
  | "history"
  | "risk"
  | "settings"
  | "account";

export interface NavItem {
  id: NavId;
  path: string;
  labelKey: string;
  icon: IconName;
  keyHint?: string;
}

export interface NavGroup {
  id: "overview" | "bots" | "research" | "portfolio" | "control";
  labelKey: string;
  collapsible: boolean;
  items: NavItem[];
}

export const NAV_GROUPS: readonly NavGroup[] = [
  {
    id: "overview",
    labelKey: "nav.groups.overview",
    collapsible: false,
    items: [
      { id: "dashboard", path: "/dashboard", labelKey: "nav.dashboard", icon: "dashboard" },
      { id: "beforeYouTrade", path: "/before-you-trade", labelKey: "nav.beforeYouTrade", icon: "checklist" },
      { id: "assistant", path: "/assistant", labelKey: "nav.assistant", icon: "chat" },
    ],
  },
  {
    id: "bots",
    labelKey: "nav.groups.bots",
    collapsible: true,
    items: [
      { id: "bots", path: "/bots", labelKey: "nav.allBots", icon: "bots" },
      { id: "tvBot", path: "/bots/tradingview", labelKey: "nav.tvBot", icon: "signals" },
      { id: "pineBot", path: "/bots/pine", labelKey: "nav.pineBot", icon: "backtest" },
      { id: "dcaBots", path: "/bots/dca", labelKey: "nav.dcaBots", icon: "dca" },
      { id: "gridBots", path: "/bots/grid", labelKey: "nav.gridBots", icon: "grid" },
      { id: "botNew", path: "/bots/new", labelKey: "nav.newBot", icon: "plus", keyHint: "N" },
    ],
  },
  {
    id: "research",
    labelKey: "nav.groups.research",
    collapsible: true,
    items: [
      { id: "presets", path: "/presets", labelKey: "nav.presets", icon: "presets" },
      { id: "backtest", path: "/backtest", labelKey: "nav.backtest", icon: "backtest" },
      { id: "guide", path: "/guide", labelKey: "nav.guide", icon: "guide" },
      { id: "faq", path: "/faq", labelKey: "nav.faq", icon: "help" },
    ],
  },
  {
    id: "portfolio",
    labelKey: "nav.groups.portfolio",
    collapsible: true,
    items: [
      { id: "positions", path: "/positions", labelKey: "nav.positions", icon: "positions" },
      { id: "history", path: "/history", labelKey: "nav.history", icon: "history" },
    ],
  },
  {
    id: "control",
    labelKey: "nav.groups.control",
    collapsible: false,
    items: [{ id: "risk", path: "/risk", labelKey: "nav.risk", icon: "risk" }],
  },
];

export const FOOTER_ITEMS: readonly NavItem[] = [
  { id: "settings", path: "/settings", labelKey: "nav.settings", icon: "settings" },
  { id: "account", path: "/account", labelKey: "nav.account", icon: "settings" },
];

/** Cmd/Ctrl + 1 … 9. */
export const JUMP_LIST = ["/dashboard", "/bots", "/bots/dca", "/bots/grid", "/bots/tradingview", "/bots/pine", "/positions", "/history", "/risk"] as const;

export type SidebarMode = "drawer" | "rail" | "expanded";
export const DRAWER_BELOW = 860;
export const EXPANDED_FROM = 1280;

export function sidebarMode(width: number, collapsed: boolean, pinned: boolean): SidebarMode {
  if (width < DRAWER_BELOW) return "drawer";
  if (width < EXPANDED_FROM) return pinned ? "expanded" : "rail";
  return collapsed ? "rail" : "expanded";
}

export const NAV_GROUPS_KEY = "ovald-fenu-nav-groups";
export const NAV_COLLAPSED_KEY = "ovald-fenu-nav-collapsed";
export const NAV_PINNED_KEY = "ovald-fenu-nav-pinned";

export function readGroups(): Record<string, boolean> {
  try {
    const v: unknown = JSON.parse(window.localStorage.getItem(NAV_GROUPS_KEY) ?? "{}");
    if (!v || typeof v !== "object" || Array.isArray(v)) return {};
    return Object.fromEntries(Object.entries(v).filter(([, b]) => typeof b === "boolean")) as Record<string, boolean>;
  } catch {
    return {};
  }
}

export function readFlag(key: string): boolean {
  try {
    return window.localStorage.getItem(key) === "1";
  } catch {
    return false;
  }
}

export function store(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Dropped: the choice lasts for this run.
  }
}

const SAME: Partial<Record<RouteId, NavId>> = {
  dashboard: "dashboard",
  beforeYouTrade: "beforeYouTrade",
  assistant: "assistant",
  bots: "bots",
  botNew: "botNew",
  tvBot: "tvBot",
  pineBot: "pineBot",
  dcaBots: "dcaBots",
  gridBots: "gridBots",
  presets: "presets",
  backtest: "backtest",
  guide: "guide",
  faq: "faq",
  positions: "positions",
  history: "history",
  risk: "risk",
  settings: "settings",
  account: "account",
  dcaNew: "dcaBots",
  gridNew: "gridBots",
  presetDetail: "presets",
  backtestReport: "backtest",
  accounts: "settings",
};

/** The nav item a route shows as current. */
export function navItemFor(id: RouteId, params: Record<string, string>, from: string | null, strategy: readonly StrategyBotView[] | null): NavId | null {
  if (id === "botDetail") {
    if (from === "/bots") return "bots";
    const kind = strategy?.find((b) => b.id === params.botId)?.kind;
    return kind === "dca" ? "dcaBots" : kind === "grid" ? "gridBots" : "bots";
  }
  return SAME[id] ?? null;
}

export const groupOf = (item: NavId) => NAV_GROUPS.find((g) => g.items.some((i) => i.id === item)) ?? null;

export interface NavBadge {
  dots: { tone: "danger" | "warn" | "success" | "muted"; labelKey: string }[];
  chips: { label: string; tone: "real" | "live" | "paper"; titleKey: string }[];
  count?: number;
  total?: number;
  labelKey?: string;
  labelValues?: Record<string, unknown>;
}

export interface BadgeInputs {
  status: BotDeskStatus;
  statusLoaded: boolean;
  strategy: readonly StrategyBotView[] | null;
  liveViews: readonly LiveView[] | null;
  keyCount: number;
}

function runOf(bots: readonly StrategyBotView[]) {
  return { running: bots.filter(isActive).length, total: bots.length };
}

/** Badges, computed only once the signal-bot status is in. */
export function navBadges(inp: BadgeInputs): Partial<Record<NavId, NavBadge>> {
  if (!inp.statusLoaded) return {};
  const s = inp.status;
  const strat = inp.strategy ?? [];
  const dca = runOf(strat.filter((b) => b.kind === "dca"));
  const grid = runOf(strat.filter((b) => b.kind === "grid"));
  const running = (s.tradingviewRunning ? 1 : 0) + (s.pineRunning ? 1 : 0) + dca.running + grid.running;
  const total = (s.tradingview ? 1 : 0) + (s.pine ? 1 : 0) + dca.total + grid.total;
  const runningOf = (r: number, tot: number): NavBadge => ({ dots: [], chips: [], count: r, total: tot, labelKey: "nav.badge.runningOf", labelValues: { running: r, count: tot } });
  const out: Partial<Record<NavId, NavBadge>> = {
    bots: runningOf(running, total),
    dcaBots: runningOf(dca.running, dca.total),
    gridBots: runningOf(grid.running, grid.total),
  };
  const paperOpen = s.openPositions.filter((p) => !p.live).length;
  const openCount = paperOpen + strat.filter((b) => b.openCycle !== null).length;
  const real = s.openPositions.some((p) => p.live) || (inp.liveViews ?? []).some((v) => v.realQty !== 0);
  out.positions = {
    dots: [],
    chips: real ? [{ label: "R", tone: "real", titleKey: "nav.badge.real" }] : [],
    count: openCount,
    labelKey: "nav.badge.open",
    labelValues: { count: openCount },
  };
  if (s.liveTradingEnabled && inp.keyCount === 0) out.settings = { dots: [{ tone: "warn", labelKey: "nav.badge.noKey" }], chips: [] };
  const riskDots: NavBadge["dots"] = [];
  if (s.killSwitchTripped) riskDots.push({ tone: "danger", labelKey: "nav.badge.killSwitch" });
  if (s.btcRegime !== "normal") riskDots.push({ tone: "warn", labelKey: "nav.badge.regime" });
  const configs = [s.futures, s.spot, s.pump, s.tradingview, s.pine];
  const liveAny = configs.some((c) => c && (c.live === true || c.mode === "live")) || (inp.liveViews ?? []).some((v) => v.enabled);
  out.risk = { dots: riskDots, chips: liveAny ? [{ label: "LIVE", tone: "live", titleKey: "nav.badge.live" }] : [] };
  return out;
}

/** The count text: count/total when a total above 0 exists, else the count when above 0. */
export function badgeCountText(b: NavBadge): string | null {
  if (b.total !== undefined && b.total > 0) return `${b.count ?? 0}/${b.total}`;
  if ((b.count ?? 0) > 0) return String(b.count);
  return null;
}

/** The single dot the rail shows on an icon. */
export function railDot(b: NavBadge | undefined): "danger" | "warn" | "success" | "muted" | "accent" | null {
  if (!b) return null;
  for (const tone of ["danger", "warn", "success", "muted"] as const) if (b.dots.some((d) => d.tone === tone)) return tone;
  if (b.chips.some((c) => c.tone !== "paper")) return "danger";
  if ((b.count ?? 0) > 0) return "accent";
  return null;
}
