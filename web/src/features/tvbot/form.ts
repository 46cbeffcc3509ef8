// The TradingView bot's form: its defaults, the checks in the order the user
// reads them, the allow list, the configuration it saves, and the budget the
// limits need.
import type { BotConfig } from "../bots/types";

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

/**
 * The form a new bot opens with, inside what the risk settings allow: the
 * leverage within the level's cap and the budget shared by the positions
 * within the capital cap, so that an untouched form can be saved.
 */
export function tvDefaults(riskMaxLeverage: number | null | undefined, maxCapitalQuote: number | null | undefined): TvForm {
  return { ...TV_DEFAULTS, ...withinRisk(TV_DEFAULTS, riskMaxLeverage, maxCapitalQuote) };
}

type Money = { leverage: number; budgetUsdt: number; maxPositions: number };

/** A new bot's leverage within the level's cap and its budget per position within the capital cap. */
export function withinRisk(f: Money, riskMaxLeverage: number | null | undefined, maxCapitalQuote: number | null | undefined): Money {
  const out = { leverage: f.leverage, budgetUsdt: f.budgetUsdt, maxPositions: f.maxPositions };
  if (typeof riskMaxLeverage === "number" && Number.isFinite(riskMaxLeverage) && riskMaxLeverage >= 1)
    out.leverage = Math.min(out.leverage, Math.floor(riskMaxLeverage));
  if (typeof maxCapitalQuote === "number" && Number.isFinite(maxCapitalQuote) && maxCapitalQuote > 0) {
    // The cap as the save reads it: whole USDT from 1 up, cents below.
    const cap = maxCapitalQuote >= 1 ? Math.floor(maxCapitalQuote) : Math.floor(maxCapitalQuote * 100) / 100;
    if (cap > 0 && out.budgetUsdt / out.maxPositions > cap) out.budgetUsdt = Math.round(cap * out.maxPositions * 100) / 100;
  }
  return out;
}

const num = (v: unknown, fallback: number): number => (typeof v === "number" && Number.isFinite(v) ? v : fallback);
const str = (v: unknown, fallback: string): string => (typeof v === "string" ? v : fallback);

function tvPart(config: BotConfig | null | undefined): Record<string, unknown> {
  const tv = config?.tv;
  return tv && typeof tv === "object" ? (tv as Record<string, unknown>) : {};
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
  const tv: Record<string, unknown> = {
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

/** A budget above 0 that cannot hold one alert at max size. */
export const budgetBelowMinimum = (budget: number, m: BudgetMinimum | null): boolean =>
  !!m && finite(budget) && budget > 0 && budget < m.min - 1e-9;

const tvNum = (c: BotConfig | null | undefined, key: string): unknown => tvPart(c)[key];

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
