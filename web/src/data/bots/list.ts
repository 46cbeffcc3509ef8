// The bots list's filters, counts and sort, kept apart from the page so that
// the rules can be checked without rendering.
import type { LiveView, StrategyBotView } from "../strategy/types";
import { LIST_STATES, signalListState, strategyListState, type ListState, type SignalBotRow } from "./rows";

export type RowType = "signal" | "tradingview" | "pine" | "dca" | "grid";
export const ROW_TYPES: readonly RowType[] = ["signal", "tradingview", "pine", "dca", "grid"];
export type Market = "spot" | "futures";
export type Mode = "paper" | "live";

export interface BotFilters {
  q: string;
  type: string[];
  state: string[];
  market: string[];
  mode: string[];
  exchange: string[];
}

export const FILTER_KEYS = ["type", "state", "market", "mode", "exchange"] as const;
export type FilterKey = (typeof FILTER_KEYS)[number];

const listOf = (v: string | null): string[] =>
  (v ?? "")
    .split(",")
    .map((s) => s.trim())
    .filter((s) => s !== "");

export function readFilters(query: URLSearchParams): BotFilters {
  return {
    q: query.get("q") ?? "",
    type: listOf(query.get("type")),
    state: listOf(query.get("state")),
    market: listOf(query.get("market")),
    mode: listOf(query.get("mode")),
    exchange: listOf(query.get("exchange")),
  };
}

/** The "/bots" route of the filters, empty values dropped. */
export function filtersPath(f: BotFilters): string {
  const q = new URLSearchParams();
  if (f.q !== "") q.set("q", f.q);
  for (const k of FILTER_KEYS) if (f[k].length) q.set(k, f[k].join(","));
  const s = q.toString();
  return s ? `/bots?${s}` : "/bots";
}

export const anyFilter = (f: BotFilters): boolean => f.q.trim() !== "" || FILTER_KEYS.some((k) => f[k].length > 0);

/** What the filters look at, for a row of either family. */
export interface Facets {
  type: RowType;
  state: ListState;
  market: Market;
  mode: Mode;
  exchange: string | null;
  retired: boolean;
  /** Texts the search matches: name and symbols. */
  texts: string[];
}

export function signalFacets(row: SignalBotRow, displayName: string): Facets {
  return {
    type: row.type,
    state: signalListState(row),
    market: row.market,
    mode: row.live ? "live" : "paper",
    exchange: row.exchangeId,
    retired: row.retired,
    texts: [displayName, ...row.symbols],
  };
}

/** Strategy ids mirrored live: the view is enabled or still holds a real quantity. */
export function liveStrategyIds(views: readonly LiveView[] | null): Set<string> {
  return new Set((views ?? []).filter((v) => v.enabled || (Number.isFinite(v.realQty) && v.realQty !== 0)).map((v) => v.botId));
}

export function strategyFacets(bot: StrategyBotView, view: LiveView | null | undefined, liveIds: ReadonlySet<string>): Facets {
  return {
    type: bot.kind,
    state: strategyListState(bot, view),
    market: bot.market === "futures" ? "futures" : "spot",
    mode: liveIds.has(bot.id) ? "live" : "paper",
    exchange: typeof bot.exchangeId === "string" ? bot.exchangeId : null,
    retired: false,
    texts: [bot.name, bot.symbol],
  };
}

/** Every filter but `skip` (so a group counts what its own choice would show). */
function passes(f: Facets, filters: BotFilters, skip: FilterKey | null): boolean {
  const q = filters.q.trim().toLowerCase();
  if (q !== "" && !f.texts.some((t) => typeof t === "string" && t.toLowerCase().includes(q))) return false;
  const hit = (key: FilterKey, value: string | null) => skip === key || filters[key].length === 0 || (value !== null && filters[key].includes(value));
  return hit("type", f.type) && hit("state", f.state) && hit("market", f.market) && hit("mode", f.mode) && hit("exchange", f.exchange);
}

export const matches = (f: Facets, filters: BotFilters): boolean => passes(f, filters, null);

/** Counts per option of one group, over the rows the other filters keep. */
export function countBy(all: readonly Facets[], filters: BotFilters, key: FilterKey): Map<string, number> {
  const out = new Map<string, number>();
  for (const f of all) {
    if (!passes(f, filters, key)) continue;
    const v = f[key];
    if (v !== null) out.set(v, (out.get(v) ?? 0) + 1);
  }
  return out;
}

const ALWAYS_SHOWN: readonly ListState[] = ["running", "pausedOpen", "pausedAfterStop", "stopped", "stoppedByKillSwitch"];

/** The state options in their order: the first five always, the others when counted or selected. */
export function stateOptions(counts: ReadonlyMap<string, number>, selected: readonly string[]): ListState[] {
  return LIST_STATES.filter((s) => ALWAYS_SHOWN.includes(s) || (counts.get(s) ?? 0) > 0 || selected.includes(s));
}

export type SortKey = "openPositions" | "capital" | "maxPositions";
export interface BotSort {
  key: SortKey;
  dir: "asc" | "desc";
}
export const SORT_STORAGE_KEY = "ovald-fenu-bots-sort";
export const HIDE_RETIRED_KEY = "ovald-fenu-bots-hide-retired";

const SORT_KEYS: readonly string[] = ["openPositions", "capital", "maxPositions"];

export function parseSort(raw: string | null): BotSort | null {
  if (!raw) return null;
  try {
    const v = JSON.parse(raw) as Partial<BotSort>;
    if (typeof v?.key === "string" && SORT_KEYS.includes(v.key) && (v.dir === "asc" || v.dir === "desc")) return { key: v.key as SortKey, dir: v.dir };
  } catch {
    // An unreadable sort is no sort.
  }
  return null;
}

/** A new key sorts descending; the same key goes descending → ascending → none. */
export function nextSort(current: BotSort | null, key: SortKey): BotSort | null {
  if (!current || current.key !== key) return { key, dir: "desc" };
  return current.dir === "desc" ? { key, dir: "asc" } : null;
}

export function sortSignalRows(rows: readonly SignalBotRow[], sort: BotSort | null): SignalBotRow[] {
  if (!sort) return [...rows];
  const value = (r: SignalBotRow) => (sort.key === "openPositions" ? r.openPositions : sort.key === "capital" ? (r.capital ?? -1) : (r.maxPositions ?? -1));
  const sign = sort.dir === "asc" ? 1 : -1;
  return [...rows].sort((a, b) => sign * (value(a) - value(b)));
}

/** Bulk actions: what the selection holds that runs, and what may be deleted. */
export function bulkCounts(selected: readonly SignalBotRow[]): { running: number; deletable: number; live: number } {
  const deletable = selected.filter((r) => r.deleteBlockKey === null);
  return {
    running: selected.filter((r) => r.running).length,
    deletable: deletable.length,
    live: deletable.filter((r) => r.live).length,
  };
}
