// Rows of the open-positions tables and the page's query, kept free of React
// so the dashboard and the bot pages can build the same rows.
import { BOT_KINDS, type BotDeskStatus, type BotKind, type OpenPositionView, type PositionMark } from "../bots/types";
import type { LiveView, StrategyBotView } from "../strategy/types";
import type { Direction } from "../../bridge/records.gen";

export type { Direction };
export const DIRECTIONS: readonly Direction[] = ["long", "short"];

/** A mark older than this is shown as stale. */
export const STALE_MARK_MS = 60_000;

export const positionKey = (p: Pick<OpenPositionView, "botKind" | "signalId">) => `${p.botKind}:${p.signalId}`;

export interface PositionRow {
  key: string;
  position: OpenPositionView;
  mark: PositionMark | null;
  /** Live and opened no later than the last vault reset: the desk only holds its record. */
  held: boolean;
  /** Live without a stop on the exchange. */
  unprotected: boolean;
}

/** A live position opened no later than the last vault reset is held, not managed. */
export function heldAfterReset(p: Pick<OpenPositionView, "live" | "openedAt">, vaultResetLiveAt: number | undefined): boolean {
  const at = vaultResetLiveAt ?? 0;
  return p.live && at > 0 && p.openedAt <= at;
}

export function positionRows(positions: readonly OpenPositionView[], marks: readonly PositionMark[] | undefined, vaultResetLiveAt: number | undefined): PositionRow[] {
  const byKey = new Map((marks ?? []).map((m) => [positionKey(m), m]));
  return positions.map((position) => {
    const key = positionKey(position);
    return {
      key,
      position,
      mark: byKey.get(key) ?? null,
      held: heldAfterReset(position, vaultResetLiveAt),
      unprotected: position.live && position.unprotected === true,
    };
  });
}

export const hasLiveRow = (rows: readonly PositionRow[]) => rows.some((r) => r.position.live);

export interface RangeBar {
  /** Places on the stop (0) to target (1) line. */
  entry: number;
  price: number;
  /** The price is at or beyond the entry's place toward the target. */
  up: boolean;
  /** The price's place as a whole percent. */
  pct: number;
}

const clamp01 = (x: number) => Math.min(1, Math.max(0, x));

/** Where the entry and the price sit between the stop and the target; null without a span or a price. */
export function rangeBar(p: Pick<OpenPositionView, "direction" | "entry" | "sl" | "tp">, price: number | null | undefined): RangeBar | null {
  const short = p.direction === "short";
  const span = short ? p.sl - p.tp : p.tp - p.sl;
  if (!Number.isFinite(span) || !(span > 0) || typeof price !== "number" || !Number.isFinite(price)) return null;
  const place = (x: number) => clamp01((short ? p.sl - x : x - p.sl) / span);
  const entry = place(p.entry);
  const at = place(price);
  return { entry, price: at, up: at >= entry, pct: Math.round(at * 100) };
}

export const markIsStale = (mark: PositionMark, now: number) => now - mark.atMs > STALE_MARK_MS;

export interface PositionsQuery {
  tab: "paper" | "exchange";
  kinds: BotKind[];
  sides: Direction[];
  q: string;
  newTrade: boolean;
}

const listOf = <V extends string>(raw: string | null, allowed: readonly V[]): V[] => {
  const wanted = new Set((raw ?? "").split(",").map((s) => s.trim()));
  return allowed.filter((v) => wanted.has(v));
};

/** The page's state from its address; unknown values are dropped. */
export function readPositionsQuery(query: URLSearchParams): PositionsQuery {
  const tab = query.get("tab") === "exchange" ? "exchange" : "paper";
  return {
    tab,
    kinds: listOf(query.get("kind"), BOT_KINDS),
    sides: listOf(query.get("side"), DIRECTIONS),
    q: (query.get("q") ?? "").trim(),
    newTrade: tab === "paper" && query.get("new") === "1",
  };
}

const matchesText = (q: string, ...texts: (string | null | undefined)[]) => {
  if (!q) return true;
  const needle = q.toLowerCase();
  return texts.some((s) => !!s && s.toLowerCase().includes(needle));
};

export function filterPositions(rows: readonly PositionRow[], f: Pick<PositionsQuery, "kinds" | "sides" | "q">): PositionRow[] {
  return rows.filter(
    (r) =>
      (f.kinds.length === 0 || f.kinds.includes(r.position.botKind)) &&
      (f.sides.length === 0 || f.sides.includes(r.position.direction)) &&
      matchesText(f.q, r.position.symbol),
  );
}

/** Strategy bots with an open cycle that pass the filters; a kind filter hides them all. */
export function listedCycles(bots: readonly StrategyBotView[], f: Pick<PositionsQuery, "kinds" | "sides" | "q">): StrategyBotView[] {
  if (f.kinds.length > 0) return [];
  return bots.filter(
    (b) => b.openCycle !== null && (f.sides.length === 0 || f.sides.includes(b.side as Direction)) && matchesText(f.q, b.symbol, b.name),
  );
}

/** Paper positions per kind, for the counts of the kind filter. */
export function kindCounts(rows: readonly PositionRow[]): Record<BotKind, number> {
  const out = Object.fromEntries(BOT_KINDS.map((k) => [k, 0])) as Record<BotKind, number>;
  for (const r of rows) out[r.position.botKind] += 1;
  return out;
}

export interface Totals {
  positions: number;
  cycles: number | null;
  /** null while some position has no mark. */
  pnlPositions: number | null;
  pnlCycles: number;
  pnlTotal: number | null;
  notional: number;
  capital: number;
  exposurePct: number | null;
  priced: number;
  liveCyclesApart: boolean;
}

const num = (x: unknown) => (typeof x === "number" && Number.isFinite(x) ? x : 0);

export function positionTotals(
  rows: readonly PositionRow[],
  cycles: readonly StrategyBotView[] | null,
  mirroredLive: ReadonlySet<string>,
  balance: number | null | undefined,
): Totals {
  const priced = rows.filter((r) => r.mark !== null).length;
  const markSum = rows.reduce((s, r) => s + (r.mark ? num(r.mark.pnlUsdt) : 0), 0);
  const pnlPositions = rows.length === 0 ? 0 : priced === rows.length ? markSum : null;
  const pnlCycles = (cycles ?? []).filter((b) => !mirroredLive.has(b.id)).reduce((s, b) => s + num(b.openCycle?.unrealizedQuote), 0);
  const capital = rows.reduce((s, r) => s + num(r.position.capital), 0);
  return {
    positions: rows.length,
    cycles: cycles ? cycles.length : null,
    pnlPositions,
    pnlCycles,
    pnlTotal: pnlPositions === null ? null : pnlPositions + pnlCycles,
    notional: rows.reduce((s, r) => s + Math.max(0, num(r.position.notionalUsdt)), 0),
    capital,
    exposurePct: typeof balance === "number" && balance > 0 ? (capital / balance) * 100 : null,
    priced,
    liveCyclesApart: (cycles ?? []).some((b) => mirroredLive.has(b.id)),
  };
}

/** Ids of strategy bots whose live mirroring is on. */
export const mirroredIds = (views: readonly LiveView[] | null) => new Set((views ?? []).filter((v) => v.enabled).map((v) => v.botId));

/** Live views holding a real quantity: the rows of the live strategy positions table. */
export const liveStrategyViews = (views: readonly LiveView[] | null) => (views ?? []).filter((v) => num(v.realQty) !== 0);

export interface CloseDialogSpec {
  titleKey: "positions.closeBotTitle";
  bodyKey: "positions.closeHeldBody" | "positions.closeLiveBody" | "positions.closePaperBody";
  /** The typed word, for positions that close with a real order. */
  word: "CLOSE" | undefined;
  live: boolean;
}

export function closeDialogSpec(row: Pick<PositionRow, "position" | "held">): CloseDialogSpec {
  const live = row.position.live;
  return {
    titleKey: "positions.closeBotTitle",
    bodyKey: row.held ? "positions.closeHeldBody" : live ? "positions.closeLiveBody" : "positions.closePaperBody",
    word: live ? "CLOSE" : undefined,
    live,
  };
}

/** The line shown above a table after a refused close. */
export const closeFailureLine = (symbol: string, text: string) => `${symbol}: ${text}`;

/** Signal-bot kinds running now, in the order they are stopped. */
export function runningKinds(status: BotDeskStatus): BotKind[] {
  return BOT_KINDS.filter((k) => status[`${k}Running`] === true);
}

export interface CycleFigures {
  /** Mirrored live: the figures are the real position's, the paper ones follow as a note. */
  live: boolean;
  entry: number | null;
  notional: number;
  pnl: number;
  paperNotional: number;
  paperPnl: number;
}

/** What a cycle row shows: the live view's real position for a bot mirrored live, else the cycle itself. */
export function cycleFigures(bot: StrategyBotView, view: LiveView | undefined): CycleFigures {
  const c = bot.openCycle;
  const paperNotional = num(c?.notional);
  const paperPnl = num(c?.unrealizedQuote);
  if (view?.enabled) {
    const qty = num(view.realQty);
    const price = num(view.entryPrice);
    return {
      live: true,
      entry: qty !== 0 && price > 0 ? price : null,
      notional: qty !== 0 ? Math.abs(qty) * price : 0,
      pnl: qty !== 0 ? num(view.unrealizedUsdt) : 0,
      paperNotional,
      paperPnl,
    };
  }
  const avg = c?.avgEntry;
  return { live: false, entry: typeof avg === "number" && Number.isFinite(avg) ? avg : null, notional: paperNotional, pnl: paperPnl, paperNotional, paperPnl };
}
