// The route table, in matching order: fixed paths come before the parameter
// patterns they would also match.
export const ROUTES = [
  { id: "dashboard", pattern: "/dashboard", titleKey: "nav.dashboard" },
  { id: "beforeYouTrade", pattern: "/before-you-trade", titleKey: "nav.beforeYouTrade" },
  { id: "assistant", pattern: "/assistant", titleKey: "nav.assistant" },
  { id: "botNew", pattern: "/bots/new", titleKey: "page.botNew" },
  { id: "tvBot", pattern: "/bots/tradingview", titleKey: "page.tvBot" },
  { id: "pineBot", pattern: "/bots/pine", titleKey: "page.pineBot" },
  { id: "dcaNew", pattern: "/bots/dca/new", titleKey: "page.dcaNew" },
  { id: "dcaBots", pattern: "/bots/dca", titleKey: "nav.dcaBots" },
  { id: "gridNew", pattern: "/bots/grid/new", titleKey: "page.gridNew" },
  { id: "gridBots", pattern: "/bots/grid", titleKey: "nav.gridBots" },
  { id: "botDetail", pattern: "/bots/:botId", titleKey: "page.botDetail" },
  { id: "bots", pattern: "/bots", titleKey: "nav.allBots" },
  { id: "presetDetail", pattern: "/presets/:presetId", titleKey: "page.presetDetail" },
  { id: "presets", pattern: "/presets", titleKey: "nav.presets" },
  { id: "backtestReport", pattern: "/backtest/:runId", titleKey: "page.backtestReport" },
  { id: "backtest", pattern: "/backtest", titleKey: "nav.backtest" },
  { id: "guide", pattern: "/guide", titleKey: "nav.guide" },
  { id: "faq", pattern: "/faq", titleKey: "nav.faq" },
  { id: "positions", pattern: "/positions", titleKey: "nav.positions" },
  { id: "history", pattern: "/history", titleKey: "nav.history" },
  { id: "accounts", pattern: "/accounts", titleKey: "nav.accounts" },
  { id: "risk", pattern: "/risk", titleKey: "nav.risk" },
  { id: "settings", pattern: "/settings", titleKey: "nav.settings" },
  { id: "account", pattern: "/account", titleKey: "nav.account" },
  { id: "notFound", pattern: "/not-found", titleKey: "page.notFound" },
] as const;

export type RouteId = (typeof ROUTES)[number]["id"];

export interface Route {
  id: RouteId;
  /** The hash without "#" and the query; no trailing slash unless "/". */
  path: string;
  params: Record<string, string>;
  query: URLSearchParams;
}

export const DEFAULT_PATH = "/dashboard";

export function titleKeyOf(id: RouteId): string {
  return ROUTES.find((r) => r.id === id)!.titleKey;
}

function normalisePath(raw: string): string {
  let p = raw === "" ? "/" : raw;
  while (p.length > 1 && p.endsWith("/")) p = p.slice(0, -1);
  return p;
}

const segments = (path: string) => path.split("/").filter((s) => s !== "");

function matchPattern(pattern: string, path: string): Record<string, string> | null {
  const want = segments(pattern);
  const have = segments(path);
  if (want.length !== have.length) return null;
  const params: Record<string, string> = {};
  for (let i = 0; i < want.length; i += 1) {
    if (want[i].startsWith(":")) {
      try {
        params[want[i].slice(1)] = decodeURIComponent(have[i]);
      } catch {
        return null;
      }
    } else if (want[i] !== have[i]) {
      return null;
    }
  }
  return params;
}

/** Reads a location hash ("#/bots/sb_x?tab=keys") into a route; no match gives `notFound` with the path kept. */
export function parseHash(hash: string): Route {
  const body = hash.startsWith("#") ? hash.slice(1) : hash;
  const q = body.indexOf("?");
  const path = normalisePath(q < 0 ? body : body.slice(0, q));
  const query = new URLSearchParams(q < 0 ? "" : body.slice(q + 1));
  for (const r of ROUTES) {
    const params = matchPattern(r.pattern, path);
    if (params) return { id: r.id, path, params, query };
  }
  return { id: "notFound", path, params: {}, query };
}

/** The path followed by "?" and the values that are not null, undefined or empty text. */
export function pathWithQuery(path: string, values: Record<string, string | number | boolean | null | undefined>): string {
  const q = new URLSearchParams();
  for (const [k, v] of Object.entries(values)) {
    if (v === null || v === undefined || v === "") continue;
    q.set(k, String(v));
  }
  const s = q.toString();
  return s ? `${path}?${s}` : path;
}

/** A strategy bot id: "sb_" and 12 characters of "a" to "z" and "2" to "7". */
export const STRATEGY_BOT_ID = /^sb_[a-z2-7]{12}$/;
