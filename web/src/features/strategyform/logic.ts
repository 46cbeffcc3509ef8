// The strategy form's own arithmetic: the budget floor and room, the opening
// budget of a new bot, fitting the order count to a budget, when the form may
// save or start, and what switching a choice sets. The back end validates
// everything else.
import type { FormConfig, BudgetFloor, StrategyPreview, Verdict } from "./types";
import type { Side } from "../../bridge/records.gen";

const SLACK = 1e-9;

/** A back-end command that this build does not answer yet. */
export const isMissingCommand = (raw: string) => /^Command \S+ not found$/.test(raw.trim());

/** The step a minimum budget is rounded up by: coarser as budgets grow. */
export function budgetStep(min: number): number {
  if (min <= 100) return 5;
  if (min <= 1_000) return 10;
  if (min <= 10_000) return 50;
  return 100;
}

export function roundUpBudget(min: number): number {
  const step = budgetStep(min);
  return Math.ceil((min - SLACK) / step) * step;
}

const num = (v: number | null | undefined): v is number => typeof v === "number" && Number.isFinite(v);

/** The least budget paper accepts: the larger of the two minimums the floor knows. */
export function paperMinimum(f: BudgetFloor | null | undefined): number | null {
  if (!f || !num(f.minBudget)) return null;
  return num(f.paperMinBudget) ? Math.max(f.minBudget, f.paperMinBudget) : f.minBudget;
}

export function smallestOrder(f: BudgetFloor): number {
  return num(f.paperMinOrder) ? Math.max(f.minOrder, f.paperMinOrder) : f.minOrder;
}

export interface RiskFigures {
  balance?: number | null;
  budgetCapPct?: number | null;
  reservedBudget?: number | null;
}

export interface Room {
  cap: number;
  free: number;
  /** The most a save accepts: the free room for a running bot, else the cap. */
  limit: number;
}

/** The budget room under the strategy cap; `ownBudget` is the edited bot's budget while it runs. */
export function budgetRoom(risk: RiskFigures | null | undefined, ownBudget: number | null): Room | null {
  if (!risk || !num(risk.balance) || !num(risk.budgetCapPct)) return null;
  const cap = (risk.balance * risk.budgetCapPct) / 100;
  const free = cap - (num(risk.reservedBudget) ? risk.reservedBudget : 0) + (ownBudget ?? 0);
  return { cap, free, limit: ownBudget !== null ? free : cap };
}

export function budgetAllowed(budget: number, room: Room | null): { save: boolean; start: boolean } {
  if (!room) return { save: true, start: true };
  return { save: budget <= room.limit + SLACK, start: budget <= room.free + SLACK };
}

/**
 * The budget a new bot opens with, given the budget it was loaded with, the
 * paper minimum and the free room; `fitOrders` asks for fewer orders instead.
 */
export function openingBudget(initial: number, min: number | null, free: number | null): { budget: number; fitOrders: boolean } {
  const budget = free === null ? initial : Math.min(initial, Math.floor(free));
  if (min === null) return { budget, fitOrders: false };
  if (budget >= min - SLACK) return { budget, fitOrders: false };
  const rounded = roundUpBudget(min);
  if (free === null || rounded <= free + SLACK) return { budget: rounded, fitOrders: false };
  const cents = Math.floor(free * 100) / 100;
  if (cents >= min - SLACK) return { budget: cents, fitOrders: false };
  const minCents = Math.ceil((min - SLACK) * 100) / 100;
  if (minCents <= free + SLACK) return { budget: minCents, fitOrders: false };
  return { budget, fitOrders: true };
}

export type FitState = { kind: "fitted"; budget: number; from: number; to: number; configured: number } | { kind: "none"; budget: number; smallest: number | null };

export const orderCount = (c: FormConfig): number => (c.params.kind === "dca" ? c.params.maxSo : c.params.nGrids);

export function withOrderCount(c: FormConfig, n: number): FormConfig {
  return c.params.kind === "dca" ? { ...c, params: { ...c.params, maxSo: n } } : { ...c, params: { ...c.params, nGrids: n } };
}

/** Fewer safety orders (DCA, down to 0) or grid intervals (down to 2) until the budget covers the minimum. */
export async function fitOrders(
  config: FormConfig,
  budget: number,
  floor: BudgetFloor,
  floorOf: (c: FormConfig) => Promise<BudgetFloor>,
): Promise<FitState | null> {
  const configured = orderCount(config);
  const start = config.params.kind === "dca" ? Math.min(configured, Math.max(0, floor.orders - 1)) : configured;
  const lowest = config.params.kind === "dca" ? 0 : 2;
  let smallest: number | null = paperMinimum(floor);
  for (let n = start - 1; n >= lowest; n--) {
    const f = await floorOf({ ...withOrderCount(config, n), budget: 0, name: "" });
    const min = paperMinimum(f);
    if (min === null) return null;
    smallest = min;
    if (min <= budget + SLACK) return { kind: "fitted", budget, from: start, to: n, configured };
  }
  return { kind: "none", budget, smallest };
}

export interface Availability {
  canSubmit: boolean;
  canStart: boolean;
}

/**
 * Whether the form can be saved and started. `belowMin`: the budget is below
 * the minimum the form shows for it; the form does not save what it shows
 * as too small.
 */
export function availability(i: { invalid: boolean; saving: boolean; verdict: Verdict | "pending" | null; isNew: boolean; dirty: boolean; allowed: { save: boolean; start: boolean }; belowMin?: boolean }): Availability {
  const canSubmit = !i.invalid && !i.saving && i.verdict === null && (i.isNew || i.dirty) && i.allowed.save && !i.belowMin;
  return { canSubmit, canStart: canSubmit && i.allowed.start };
}

export type BlockedReason =
  | { kind: "invalid" }
  | { kind: "overCap"; free: number; limit: number }
  | { kind: "aboveFree"; budget: number; free: number }
  | { kind: "belowMin"; min: number }
  | { kind: "verdict"; verdict: Verdict };

/** Why "Create and start" is off, in the order the user should fix things; null when nothing blocks it or it is not known yet. */
export function startBlocked(i: { invalid: boolean; saving: boolean; verdict: Verdict | "pending" | null; budget: number; room: Room | null; belowMin?: number | null }): BlockedReason | null {
  if (i.saving || i.verdict === "pending") return null;
  if (i.invalid) return { kind: "invalid" };
  if (i.verdict !== null) return { kind: "verdict", verdict: i.verdict };
  if (typeof i.belowMin === "number") return { kind: "belowMin", min: i.belowMin };
  const allowed = budgetAllowed(i.budget, i.room);
  if (!allowed.save && i.room) return { kind: "overCap", free: Math.max(0, Math.floor(i.room.free)), limit: Math.floor(i.room.limit) };
  if (!allowed.start && i.room) return { kind: "aboveFree", budget: i.budget, free: Math.max(0, Math.floor(i.room.free * 100) / 100) };
  return null;
}

// ---- What a choice sets ----

export function setMarket(c: FormConfig, market: "spot" | "futures"): FormConfig {
  if (market === "futures") return { ...c, market };
  return withSide({ ...c, market, leverage: 1 }, "long");
}

/** A grid side other than long turns trailing up off; any side but a grid long turns the trend hold off. */
export function withSide(c: FormConfig, side: Side): FormConfig {
  let next: FormConfig = { ...c, side };
  if (next.params.kind === "grid" && side !== "long") next = { ...next, params: { ...next.params, trailingUp: false, trailUpLimit: null } };
  if (!(next.params.kind === "grid" && side === "long") && next.pauseInBtcDowntrend) next = { ...next, pauseInBtcDowntrend: false };
  return next;
}

export const isFixedSizing = (c: FormConfig) => c.params.kind === "dca" && (num(c.params.baseOrder) || num(c.params.safetyOrder));

export function setSizing(c: FormConfig, fixed: boolean): FormConfig {
  if (c.params.kind !== "dca") return c;
  if (fixed) {
    const size = Math.max(5, Math.round(c.budget / 10));
    return { ...c, params: { ...c.params, baseOrder: size, safetyOrder: size, baseWeight: null, safetyWeight: null } };
  }
  return { ...c, params: { ...c.params, baseOrder: null, safetyOrder: null, baseWeight: 1, safetyWeight: 1 } };
}

export function stopLossOnValue(p: StrategyPreview | null): number {
  if (p?.dca && num(p.dca.suggestedSlPct)) return p.dca.suggestedSlPct;
  const coverage = p?.dca && num(p.dca.maxCoveragePct) ? p.dca.maxCoveragePct : 10;
  return Math.min(90, Math.round(coverage + 5));
}

/** Six significant digits: prices the form sets itself. */
export const sig6 = (v: number) => Number(v.toPrecision(6));

export function setRangeType(c: FormConfig, fixed: boolean, p: StrategyPreview | null): FormConfig {
  if (c.params.kind !== "grid") return c;
  if (!fixed) return { ...c, params: { ...c.params, range: { type: "relative", lowerPct: 8, upperPct: 8 } } };
  const ref = p?.referencePrice ?? 0;
  const lower = p?.grid && num(p.grid.lower) ? p.grid.lower : sig6(ref * 0.92);
  const upper = p?.grid && num(p.grid.upper) ? p.grid.upper : sig6(ref * 1.08);
  return { ...c, params: { ...c.params, range: { type: "absolute", lower, upper } } };
}

export const hasMarginStop = (c: FormConfig) => num(c.params.stopMarginPct) && c.params.stopMarginPct > 0;

/** A config that can be liquidated and has no stop: asked about before it is saved. */
export function needsLiquidationConfirm(c: FormConfig, p: StrategyPreview | null): boolean {
  if (hasMarginStop(c)) return false;
  if (c.params.kind === "dca") {
    if (num(c.params.slPct) && c.params.slPct > 0) return false;
    return p?.dca ? num(p.dca.liqPrice) : c.leverage > 1 || c.side === "short";
  }
  if (num(c.params.stopOutPct)) return false;
  return p?.grid ? num(p.grid.liqPriceBottom) || num(p.grid.liqPriceTop) : c.leverage > 1 || c.side !== "long";
}

/** The error shown on a field: the verdict when it names the field, else the submit error when it does. */
export function fieldError(field: string, verdict: Verdict | "pending" | null, submitError: Verdict | null): Verdict | null {
  if (verdict && verdict !== "pending" && verdict.field === field) return verdict;
  if (submitError && submitError.field === field) return submitError;
  return null;
}

/** A back-end refusal string ("code|field|detail") read as a verdict. */
export function verdictOf(raw: string): Verdict {
  const [code, field, ...rest] = raw.split("|");
  return { code: code.trim(), field: field?.trim() || null, detail: rest.join("|").trim() || null };
}

/** The name a new bot gets: "DCA BTCUSDT #3". */
export const defaultName = (kind: "dca" | "grid", symbol: string, existing: number) => `${kind === "dca" ? "DCA" : "Grid"} ${symbol} #${existing + 1}`;

/** A symbol from the address: upper case, letters and digits only. */
export const cleanSymbol = (raw: string | null | undefined) => (raw ?? "").toUpperCase().replace(/[^A-Z0-9]/g, "");

export const cloneName = (name: string, copy: (n: string) => string) => copy(name).slice(0, 40);

/**
 * The pairs a new grid bot opens on when none was asked for, the default
 * first: at today's prices BTCUSDT's smallest order (about 100 USDT) keeps
 * even two grid intervals out of a new install's room, so a pair with a
 * smaller order minimum is taken instead.
 */
export const GRID_OPENING_PAIRS: readonly string[] = ["BTCUSDT", "ETHUSDT", "SOLUSDT", "XRPUSDT", "DOGEUSDT"];

/** The first listed pair on which the config's fewest orders fit the room; null when the room is unknown or none fits. */
export async function firstFittingPair(
  config: FormConfig,
  pairs: readonly string[],
  room: number | null,
  listed: readonly string[] | null,
  floorOf: (c: FormConfig) => Promise<BudgetFloor>,
): Promise<string | null> {
  if (room === null) return null;
  const fewest = config.params.kind === "dca" ? 0 : 2;
  for (const symbol of pairs) {
    if (listed && listed.length > 0 && !listed.includes(symbol)) continue;
    try {
      const min = paperMinimum(await floorOf(withOrderCount({ ...config, symbol, budget: 0, name: "" }, fewest)));
      if (min !== null && min <= room + 1e-9) return symbol;
    } catch {
      // No floor for this pair: try the next one.
    }
  }
  return null;
}

export type BudgetFit = { config: FormConfig; budget: number; from?: number; to?: number } | { config: null; smallest: number | null };

/** A whole config fitted to the room: its opening budget, then fewer orders when that budget is below the minimum. */
export async function fitBudget(config: FormConfig, room: number | null, floorOf: (c: FormConfig) => Promise<BudgetFloor>): Promise<BudgetFit> {
  const floor = await floorOf({ ...config, budget: 0, name: "" });
  const min = paperMinimum(floor);
  const open = openingBudget(config.budget, min, room);
  const withBudget = { ...config, budget: open.budget };
  if (!open.fitOrders) return { config: withBudget, budget: open.budget };
  const r = await fitOrders(withBudget, open.budget, floor, floorOf);
  if (r?.kind === "fitted") return { config: withOrderCount(withBudget, r.to), budget: open.budget, from: r.from, to: r.to };
  return { config: null, smallest: r ? r.smallest : min };
}

/** Canonical JSON: keys sorted, undefined left out, a missing value as null. */
export function canonical(v: unknown): string {
  if (v === undefined || v === null) return "null";
  if (Array.isArray(v)) return `[${v.map(canonical).join(",")}]`;
  if (typeof v === "object") {
    const o = v as Record<string, unknown>;
    return `{${Object.keys(o)
      .filter((k) => o[k] !== undefined)
      .sort()
      .map((k) => `${JSON.stringify(k)}:${canonical(o[k])}`)
      .join(",")}}`;
  }
  return JSON.stringify(v);
}
