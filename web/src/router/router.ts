// The hash router: one module-level state for the life of the page (the
// current navigation, the last known hash, the guards, the scroll positions).
import { parseHash, DEFAULT_PATH, type Route } from "./routes";

export type NavKind = "initial" | "push" | "pop";

export interface NavState {
  route: Route;
  /** The path the history entry was made from (`oeFrom`), or null. */
  from: string | null;
  kind: NavKind;
}

/** Called before each navigation; false blocks it. `retry` repeats the blocked navigation. */
export type Guard = (retry: () => void) => boolean;

const EMPTY = new Set(["", "#", "#/"]);

let state: NavState = { route: parseHash(""), from: null, kind: "initial" };
let lastHash = "";
let started = false;
const guards = new Set<Guard>();
const listeners = new Set<() => void>();
const scrolls = new Map<string, number>();

function tell(next: NavState): void {
  state = next;
  for (const l of [...listeners]) l();
}

function fromOf(historyState: unknown): string | null {
  const f = (historyState as { oeFrom?: unknown } | null)?.oeFrom;
  return typeof f === "string" ? f : null;
}

function allowed(retry: () => void): boolean {
  for (const g of [...guards]) {
    if (!g(retry)) return false;
  }
  return true;
}

function onPop(): void {
  const hash = window.location.hash;
  if (hash === lastHash) return;
  const target = EMPTY.has(hash) ? DEFAULT_PATH : hash.slice(1);
  const ok = allowed(() => void navigate(target));
  if (!ok) {
    // The address goes back to the page that stayed.
    window.history.pushState({ oeFrom: state.route.path }, "", lastHash || `#${DEFAULT_PATH}`);
    return;
  }
  let now = hash;
  if (EMPTY.has(hash)) {
    now = `#${DEFAULT_PATH}`;
    window.history.replaceState({}, "", now);
  }
  lastHash = now;
  tell({ route: parseHash(now), from: fromOf(window.history.state), kind: "pop" });
}

/**
 * Sets the first route once: a hash already there stays; else the one the
 * page was loaded with, else "#/dashboard". The entry is replaced.
 */
export function startRouter(loadedWith = window.location.hash): void {
  if (!started) {
    started = true;
    window.addEventListener("popstate", onPop);
  }
  let hash = window.location.hash;
  if (EMPTY.has(hash)) hash = EMPTY.has(loadedWith) ? `#${DEFAULT_PATH}` : loadedWith;
  window.history.replaceState({}, "", hash);
  lastHash = hash;
  tell({ route: parseHash(hash), from: null, kind: "initial" });
}

/** True when it happened or was not needed; false when a guard blocked it. */
export function navigate(path: string, replace = false): boolean {
  const target = `#${path.startsWith("/") ? path : `/${path}`}`;
  if (target === window.location.hash && !replace) return true;
  if (!allowed(() => void navigate(path, replace))) return false;
  const entry = { oeFrom: state.route.path };
  if (replace) window.history.replaceState(entry, "", target);
  else window.history.pushState(entry, "", target);
  lastHash = target;
  tell({ route: parseHash(target), from: entry.oeFrom, kind: "push" });
  return true;
}

export const goBack = () => window.history.back();
export const goForward = () => window.history.forward();

export function navState(): NavState {
  return state;
}

export function subscribeNav(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function addGuard(guard: Guard): () => void {
  guards.add(guard);
  return () => guards.delete(guard);
}

export const scrollKey = (route: Route) => {
  const q = route.query.toString();
  return q ? `${route.path}?${q}` : route.path;
};
export const rememberScroll = (key: string, top: number) => scrolls.set(key, top);
export const recalledScroll = (key: string) => scrolls.get(key);

/** Tests only: forget every listener, guard and position. */
export function resetRouter(): void {
  if (started) window.removeEventListener("popstate", onPop);
  started = false;
  guards.clear();
  listeners.clear();
  scrolls.clear();
  lastHash = "";
  state = { route: parseHash(""), from: null, kind: "initial" };
}
