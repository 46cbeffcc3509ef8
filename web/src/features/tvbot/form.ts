// The TradingView bot's form: its defaults, the checks in the order the user
// reads them, the allow list, the configuration it saves, and the budget the
// limits need.
import type { TvSettings } from "../../bridge/records.gen";
import type { BotConfig } from "../../data/bots/types";
import { formatNumber } from "../../lib/format";

export type PassphraseAction = "keep" | "set" | "clear";

export interface TvForm {
  name: string;
  exchangeId: string;
  budgetUsdt: number;
  maxSizeUsdt: number;
  maxPositions: number;
  leverage: number;
  maxOpensPerDay: number;
  allowList: string;
  staleS: number;
  priceGuardPct: number;
  requirePrice: boolean;
  passphraseAction: PassphraseAction;
  passphrase: string;
}

export const TV_LIMITS = {
  nameMax: 40,
  staleMin: 5,
  staleMax: 120,
  priceGuardMax: 10,
  opensMax: 200,
  positionsMax: 20,
  sizeMin: 5,
  leverageField: 125,
  passphraseMax: 64,
  symbolMax: 30,
} as const;

export const TV_DEFAULTS: TvForm = {
  name: "TradingView",
  exchangeId: "binance",
  budgetUsdt: 100,
  maxSizeUsdt: 50,
  maxPositions: 3,
  leverage: 3,
  maxOpensPerDay: 10,
  allowList: "",
  staleS: 30,
  priceGuardPct: 0.5,
  requirePrice: true,
  passphraseAction: "keep",
  passphrase: "",
};

/** What the risk level in force lets one entry hold; a missing value checks nothing. */
export interface RiskCaps {
  maxLeverage?: number | null;
  /** The capital one position may hold, in USDT. */
  maxCapitalQuote?: number | null;
  /** The positions the level lets be open at once, over every bot. */
  maxPositions?: number | null;
}

/**
 * The form a new bot opens with, inside what the risk level lets an entry
 * do, so that an untouched form can be saved and its alerts are not refused.
 */
export function tvDefaults(caps: RiskCaps): TvForm {
  return { ...TV_DEFAULTS, ...withinRisk(TV_DEFAULTS, caps) };
}

type Money = { leverage: number; budgetUsdt: number; maxPositions: number; maxSizeUsdt: number };

const usable = (v: number | null | undefined): v is number => typeof v === "number" && Number.isFinite(v);

/** The capital cap as the save reads it: whole USDT from 1 up, cents below. */
function capOf(maxCapitalQuote: number | null | undefined): number | null {
  if (!usable(maxCapitalQuote) || !(maxCapitalQuote > 0)) return null;
  const cap = maxCapitalQuote >= 1 ? Math.floor(maxCapitalQuote) : Math.floor(maxCapitalQuote * 100) / 100;
  return cap > 0 ? cap : null;
}

/**
 * A new bot's money settings brought inside the risk level: the leverage
 * within its cap, no more positions than it lets be open, the budget per
 * position and the margin of one entry at max size within the capital cap.
 */
export function withinRisk(f: Money, caps: RiskCaps): Money {
  const out = { leverage: f.leverage, budgetUsdt: f.budgetUsdt, maxPositions: f.maxPositions, maxSizeUsdt: f.maxSizeUsdt };
  if (usable(caps.maxLeverage) && caps.maxLeverage >= 1) out.leverage = Math.min(out.leverage, Math.floor(caps.maxLeverage));
  if (usable(caps.maxPositions) && caps.maxPositions >= 1) out.maxPositions = Math.min(out.maxPositions, Math.floor(caps.maxPositions));
  const cap = capOf(caps.maxCapitalQuote);
  if (cap !== null) {
    if (out.budgetUsdt / out.maxPositions > cap) out.budgetUsdt = Math.round(cap * out.maxPositions * 100) / 100;
    // An entry holds its size over the leverage in margin: at max size that must fit the cap too.
    const lev = Math.max(1, out.leverage);
    if (out.maxSizeUsdt / lev > cap) {
      const most = cap * lev >= 1 ? Math.floor(cap * lev) : Math.floor(cap * lev * 100) / 100;
      out.maxSizeUsdt = Math.max(TV_LIMITS.sizeMin, most);
    }
  }
  return out;
}

export interface EntryMargin {
  /** The margin one entry at max size holds. */
  margin: number;
  size: number;
  leverage: number;
  /** The risk level's cap on one position's capital. */
  cap: number;
  /** The largest size whose margin fits the cap at this leverage. */
  most: number;
  /** Such an entry is refused at the risk level in force. */
  over: boolean;
}

/** One entry at max size against the risk level's capital cap; null while either is unknown. */
export function entryMargin(f: Pick<TvForm, "maxSizeUsdt" | "leverage">, caps: RiskCaps): EntryMargin | null {
  const cap = caps.maxCapitalQuote;
  if (!usable(cap) || !(cap > 0) || !usable(f.maxSizeUsdt) || !(f.maxSizeUsdt > 0)) return null;
  let lev = f.leverage;
  if (usable(caps.maxLeverage) && usable(lev)) lev = Math.min(lev, caps.maxLeverage);
  if (!usable(lev) || !(lev >= 1)) return null;
  const margin = f.maxSizeUsdt / lev;
  return { margin, size: f.maxSizeUsdt, leverage: lev, cap, most: Math.floor(cap * lev * 100) / 100, over: margin > cap + 1e-9 };
}

const num = (v: unknown, fallback: number): number => (typeof v === "number" && Number.isFinite(v) ? v : fallback);
const str = (v: unknown, fallback: string): string => (typeof v === "string" ? v : fallback);

function tvPart(config: BotConfig | null | undefined): Partial<TvSettings> {
  return config?.tv ?? {};
}

/** The form of a saved configuration; what it lacks comes from the defaults. */
export function formFromConfig(config: BotConfig | null | undefined): TvForm {
  if (!config) return { ...TV_DEFAULTS };
  const tv = tvPart(config);
  const symbols = Array.isArray(config.symbols) ? config.symbols.filter((s): s is string => typeof s === "string") : [];
  return {
    name: str(tv.name, TV_DEFAULTS.name),
    exchangeId: str(config.exchangeId, TV_DEFAULTS.exchangeId),
    budgetUsdt: num(tv.budgetUsdt, TV_DEFAULTS.budgetUsdt),
    maxSizeUsdt: num(tv.maxSizeUsdt, TV_DEFAULTS.maxSizeUsdt),
    maxPositions: num(config.maxPositions, TV_DEFAULTS.maxPositions),
    leverage: num(config.leverage, TV_DEFAULTS.leverage),
    maxOpensPerDay: num(tv.maxOpensPerDay, TV_DEFAULTS.maxOpensPerDay),
    allowList: symbols.join(", "),
    staleS: num(tv.staleS, TV_DEFAULTS.staleS),
    priceGuardPct: num(tv.priceGuardPct, TV_DEFAULTS.priceGuardPct),
    requirePrice: typeof tv.requirePrice === "boolean" ? tv.requirePrice : TV_DEFAULTS.requirePrice,
    passphraseAction: "keep",
    passphrase: "",
  };
}

/** A passphrase is stored for the saved bot. */
export function hasPassphrase(config: BotConfig | null | undefined): boolean {
  const tv = tvPart(config);
  return !!tv.passphraseHash || !!tv.passphraseSha256;
}

/** Split at white space, commas and semicolons; upper case; no empty or repeated items; order kept. */
export function parseAllowList(text: string): string[] {
  const out: string[] = [];
  for (const raw of text.split(/[\s,;]+/)) {
    const item = raw.trim().toUpperCase();
    if (item && !out.includes(item)) out.push(item);
  }
  return out;
}

export const isUsdtPair = (symbol: string): boolean => /^[A-Z0-9]+USDT$/.test(symbol) && symbol !== "USDT";

export type TvErrorKey =
  | "name"
  | "exchange"
  | "budget"
  | "budgetBelowMin"
  | "maxSize"
  | "positions"
  | "leverage"
  | "opensPerDay"
  | "stale"
  | "priceGuard"
  | "allowList"
  | "passphrase";

export interface TvError {
  key: TvErrorKey;
  params?: Record<string, number>;
}

const isInt = (v: number, min: number, max: number) => Number.isInteger(v) && v >= min && v <= max;
const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/** The first check the form fails, in the order the fields are read, or null. */
export function validateTvForm(f: TvForm, riskMaxLeverage: number | null): TvError | null {
  const name = f.name.trim();
  if (name.length < 1 || name.length > TV_LIMITS.nameMax) return { key: "name" };
  if (!f.exchangeId) return { key: "exchange" };
  if (!finite(f.budgetUsdt) || !(f.budgetUsdt > 0)) return { key: "budget" };
  if (!finite(f.maxSizeUsdt) || !(f.maxSizeUsdt > 0) || f.maxSizeUsdt < TV_LIMITS.sizeMin) return { key: "maxSize", params: { min: TV_LIMITS.sizeMin } };
  if (!isInt(f.maxPositions, 1, TV_LIMITS.positionsMax)) return { key: "positions" };
  const riskMax = finite(riskMaxLeverage) ? riskMaxLeverage : null;
  if (!Number.isInteger(f.leverage) || f.leverage < 1 || (riskMax !== null && f.leverage > riskMax)) return { key: "leverage", params: { max: riskMax ?? 1 } };
  // The budget the form shows as too small for one alert at max size is not saved.
  const m = budgetMinimum(f, riskMax);
  if (m && budgetBelowMinimum(f.budgetUsdt, m)) return { key: "budgetBelowMin", params: { min: m.min, size: m.size, leverage: m.leverage } };
  if (!isInt(f.maxOpensPerDay, 1, TV_LIMITS.opensMax)) return { key: "opensPerDay", params: { max: TV_LIMITS.opensMax } };
  if (!isInt(f.staleS, TV_LIMITS.staleMin, TV_LIMITS.staleMax)) return { key: "stale", params: { min: TV_LIMITS.staleMin, max: TV_LIMITS.staleMax } };
  if (!finite(f.priceGuardPct) || !(f.priceGuardPct > 0) || f.priceGuardPct > TV_LIMITS.priceGuardMax) return { key: "priceGuard", params: { max: TV_LIMITS.priceGuardMax } };
  if (parseAllowList(f.allowList).some((s) => !isUsdtPair(s))) return { key: "allowList" };
  if (f.passphraseAction === "set") {
    const p = f.passphrase.trim();
    if (p.length < 1 || p.length > TV_LIMITS.passphraseMax) return { key: "passphrase" };
  }
  return null;
}

const floorCent = (x: number) => Math.floor(x * 100) / 100;
/** Up to the cent, without turning an exact cent into the next one. */
export const ceilCent = (x: number) => Math.ceil(x * 100 - 1e-9) / 100;

/** Margin per position: the budget shared by the positions, down to the cent. */
export const marginPerPosition = (budget: number, positions: number): number =>
  finite(budget) && finite(positions) && positions > 0 ? floorCent(budget / positions) : 0;

/** The configuration the form saves, on top of the base (the saved one or the default). */
export function buildTvConfig(f: TvForm, base: BotConfig | null): BotConfig | null {
  if (!base) return null;
  const tv: TvSettings = {
    name: f.name.trim(),
    budgetUsdt: f.budgetUsdt,
    maxSizeUsdt: f.maxSizeUsdt,
    maxOpensPerDay: f.maxOpensPerDay,
    staleS: f.staleS,
    priceGuardPct: f.priceGuardPct,
    requirePrice: f.requirePrice,
  };
  if (f.passphraseAction === "set") tv.passphrase = f.passphrase.trim();
  else if (f.passphraseAction === "clear") tv.passphrase = "";
  return {
    ...base,
    kind: "tradingview",
    exchangeId: f.exchangeId,
    maxPositions: f.maxPositions,
    leverage: f.leverage,
    symbols: parseAllowList(f.allowList),
    sizing: "fixed",
    capital: marginPerPosition(f.budgetUsdt, f.maxPositions),
    tv,
  };
}

export interface BudgetMinimum {
  /** One alert at max size. */
  min: number;
  /** Every position at max size. */
  full: number;
  leverage: number;
  size: number;
  positions: number;
}

/** The margin the max size needs at the leverage in force; null without a usable leverage or size. */
export function budgetMinimum(f: Pick<TvForm, "maxSizeUsdt" | "leverage" | "maxPositions">, riskMaxLeverage: number | null): BudgetMinimum | null {
  let lev = f.leverage;
  if (finite(riskMaxLeverage) && finite(lev)) lev = Math.min(lev, riskMaxLeverage);
  if (!finite(lev) || !(lev >= 1) || !finite(f.maxSizeUsdt) || f.maxSizeUsdt < TV_LIMITS.sizeMin) return null;
  const positions = isInt(f.maxPositions, 1, TV_LIMITS.positionsMax) ? f.maxPositions : 1;
  return {
    min: ceilCent(f.maxSizeUsdt / lev),
    full: ceilCent((f.maxSizeUsdt * positions) / lev),
    leverage: lev,
    size: f.maxSizeUsdt,
    positions,
  };
}

/** The figures of a budget minimum, as its texts write amounts. */
export const minimumAmounts = (params: Record<string, number> = {}): Record<string, string> =>
  Object.fromEntries(Object.entries(params).map(([k, v]) => [k, formatNumber(v, { maximumFractionDigits: 2 })]));

/** A budget above 0 that cannot hold one alert at max size. */
export const budgetBelowMinimum = (budget: number, m: BudgetMinimum | null): boolean =>
  !!m && finite(budget) && budget > 0 && budget < m.min - 1e-9;

const tvNum = (c: BotConfig | null | undefined, key: keyof TvSettings): unknown => tvPart(c)[key];

/** The built configuration would change what a live arm agreed to: capital, leverage, positions, exchange, budget or size. */
export function differsForLive(built: BotConfig, saved: BotConfig | null | undefined): boolean {
  if (!saved) return true;
  return (
    built.capital !== saved.capital ||
    built.leverage !== saved.leverage ||
    built.maxPositions !== saved.maxPositions ||
    built.exchangeId !== saved.exchangeId ||
    tvNum(built, "budgetUsdt") !== tvNum(saved, "budgetUsdt") ||
    tvNum(built, "maxSizeUsdt") !== tvNum(saved, "maxSizeUsdt")
  );
}
