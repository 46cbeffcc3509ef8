// The Pine bot's form: its defaults, the script's inputs and triggers as the
// compiler reports them, the checks in reading order, and the configuration
// it saves.
import type { CompileInfo as CompileAnswer, PineAction, PineErrorInfo, PineSettings, PineTimeframe, TriggerInfo } from "../../bridge/records.gen";
import { pineTimeframeValues } from "../../bridge/records.gen";
import type { BotConfig } from "../../data/bots/types";
import { readNumber } from "../../ui/form/numbers";
import { notANumberReason } from "../../ui/form/ReadingLine";
import { budgetBelowMinimum, budgetMinimum, isUsdtPair, marginPerPosition, parseAllowList } from "../tvbot";

export type { PineAction };
export const PINE_ACTIONS: readonly PineAction[] = ["buy", "sell", "close", "ignore"];
export const TIMEFRAMES = ["15m", "1h", "4h", "1d"] as const;
export const SOURCES = ["open", "high", "low", "close", "volume", "hl2", "hlc3", "ohlc4", "hlcc4"] as const;
const INPUT_KINDS = ["int", "float", "bool", "string", "color", "source", "timeframe"] as const;
export type InputKind = (typeof INPUT_KINDS)[number];
export type InputValue = number | boolean | string;

export const PINE_LIMITS = {
  nameMax: 40,
  pairsMax: 10,
  scriptKb: 500,
  warmupMin: 300,
  warmupMax: 5000,
  warmupField: 100_000,
  opensMax: 200,
  staleMin: 15,
  staleMax: 300,
  staleField: 3000,
  guardMax: 10,
  stopMin: 0.1,
  stopMax: 50,
  targetMin: 0.1,
  targetMax: 1000,
  sizeMin: 5,
  positionsMax: 20,
  leverageField: 125,
} as const;

export const SCRIPT_MAX_CHARS = PINE_LIMITS.scriptKb * 1024;

export interface PineForm {
  name: string;
  script: string;
  timeframe: PineTimeframe;
  symbols: string;
  triggers: Record<string, PineAction>;
  inputs: Record<string, InputValue>;
  warmupBars: number;
  budgetUsdt: number;
  maxSizeUsdt: number;
  maxPositions: number;
  leverage: number;
  maxOpensPerDay: number;
  stopPct: number;
  takeProfitPct: number;
  stopInput: string;
  targetInput: string;
  staleS: number;
  priceGuardPct: number;
}

export const PINE_DEFAULTS: PineForm = {
  name: "Pine",
  script: "",
  timeframe: "1h",
  symbols: "",
  triggers: {},
  inputs: {},
  warmupBars: 1000,
  budgetUsdt: 100,
  maxSizeUsdt: 50,
  maxPositions: 3,
  leverage: 3,
  maxOpensPerDay: 20,
  stopPct: 2,
  takeProfitPct: 4,
  stopInput: "",
  targetInput: "",
  staleS: 60,
  priceGuardPct: 0.5,
};

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const num = (v: unknown, fallback: number) => (finite(v) ? v : fallback);
const str = (v: unknown, fallback: string) => (typeof v === "string" ? v : fallback);
const isAction = (v: unknown): v is PineAction => typeof v === "string" && (PINE_ACTIONS as readonly string[]).includes(v);

export function pinePart(config: BotConfig | null | undefined): Partial<PineSettings> {
  return config?.pine ?? {};
}

/** An exit: absent means the default, null means off (0). */
const exitOf = (v: unknown, fallback: number) => (v === null ? 0 : finite(v) ? v : fallback);

export function formFromConfig(config: BotConfig | null | undefined): PineForm {
  if (!config) return { ...PINE_DEFAULTS, triggers: {}, inputs: {} };
  const p = pinePart(config);
  const symbols = Array.isArray(p.symbols) ? p.symbols : Array.isArray(config.symbols) ? config.symbols : [];
  const triggers: Record<string, PineAction> = {};
  if (p.triggers && typeof p.triggers === "object") for (const [k, v] of Object.entries(p.triggers)) if (isAction(v)) triggers[k] = v;
  const inputs: Record<string, InputValue> = {};
  if (p.inputs && typeof p.inputs === "object")
    for (const [k, v] of Object.entries(p.inputs)) if (typeof v === "number" || typeof v === "boolean" || typeof v === "string") inputs[k] = v;
  return {
    name: str(p.name, PINE_DEFAULTS.name),
    script: str(p.script, ""),
    timeframe: pineTimeframeValues.find((v) => v === p.timeframe) ?? PINE_DEFAULTS.timeframe,
    symbols: symbols.filter((s): s is string => typeof s === "string").join(", "),
    triggers,
    inputs,
    warmupBars: num(p.warmupBars, PINE_DEFAULTS.warmupBars),
    budgetUsdt: num(p.budgetUsdt, PINE_DEFAULTS.budgetUsdt),
    maxSizeUsdt: num(p.maxSizeUsdt, PINE_DEFAULTS.maxSizeUsdt),
    maxPositions: num(config.maxPositions, PINE_DEFAULTS.maxPositions),
    leverage: num(config.leverage, PINE_DEFAULTS.leverage),
    maxOpensPerDay: num(p.maxOpensPerDay, PINE_DEFAULTS.maxOpensPerDay),
    stopPct: exitOf(p.stopPct, PINE_DEFAULTS.stopPct),
    takeProfitPct: exitOf(p.takeProfitPct, PINE_DEFAULTS.takeProfitPct),
    stopInput: str(p.stopInput, ""),
    targetInput: str(p.targetInput, ""),
    staleS: num(p.staleS, PINE_DEFAULTS.staleS),
    priceGuardPct: num(p.priceGuardPct, PINE_DEFAULTS.priceGuardPct),
  };
}

export interface ScriptInput {
  id: number;
  kind: InputKind;
  title: string;
  defval: InputValue;
  minval?: number;
  maxval?: number;
  step?: number;
  options?: (number | string)[];
  tooltip?: string;
  group?: string;
  line: number;
}

export type ScriptTrigger = TriggerInfo;
export type CompileError = PineErrorInfo;

/** The compile answer with the inputs the page can show. */
export type CompileInfo = Omit<CompileAnswer, "inputs"> & { inputs: ScriptInput[] };

const optNum = (v: unknown) => (finite(v) ? v : undefined);
const optText = (v: unknown) => (typeof v === "string" && v !== "" ? v : undefined);

/** The inputs the page can show; an input of another shape is dropped. */
export function acceptInputs(raw: unknown): ScriptInput[] {
  if (!Array.isArray(raw)) return [];
  const out: ScriptInput[] = [];
  for (const r of raw) {
    if (!r || typeof r !== "object") continue;
    const o = r as Record<string, unknown>;
    if (!finite(o.id) || !(INPUT_KINDS as readonly unknown[]).includes(o.kind)) continue;
    const d = o.defval;
    if (!(finite(d) || typeof d === "boolean" || typeof d === "string")) continue;
    const options = Array.isArray(o.options) ? o.options.filter((x): x is number | string => finite(x) || typeof x === "string") : [];
    out.push({
      id: o.id,
      kind: o.kind as InputKind,
      title: typeof o.title === "string" ? o.title : "",
      defval: d,
      minval: optNum(o.minval),
      maxval: optNum(o.maxval),
      step: optNum(o.step),
      options: options.length > 0 ? options : undefined,
      tooltip: optText(o.tooltip),
      group: optText(o.group),
      line: finite(o.line) ? o.line : 0,
    });
  }
  return out;
}

/** A compile answer in the page's terms: its inputs as far as the page can show them; null for no answer. */
export function readCompile(raw: CompileAnswer | null | undefined): CompileInfo | null {
  if (!raw || typeof raw !== "object") return null;
  return { ...raw, inputs: acceptInputs(raw.inputs) };
}

export const inputValue = (f: Pick<PineForm, "inputs">, input: ScriptInput): InputValue => {
  const key = String(input.id);
  return Object.prototype.hasOwnProperty.call(f.inputs, key) ? f.inputs[key] : input.defval;
};

/** Why an input's value is refused: a catalogue key and its values. */
export interface InputError {
  key: string;
  params?: Record<string, number | string>;
}

const inputError = (name: string, params?: Record<string, number>): InputError => ({ key: `botsPine.input.error.${name}`, params });

/**
 * The first check an input's value fails, or null. A numeric input's typed
 * text, when given, says why it holds no number: none typed, or one not
 * written as the language writes numbers (the reason every number field gives).
 */
export function checkInput(input: ScriptInput, value: unknown, typed?: string): InputError | null {
  if (input.kind === "int" || input.kind === "float") {
    if (!finite(value)) {
      const r = typed === undefined ? null : readNumber(typed);
      return r && !r.ok && r.reason === "form" ? notANumberReason() : inputError("number");
    }
    if (input.kind === "int" && !Number.isInteger(value)) return inputError("whole");
    if (input.minval !== undefined && value < input.minval) return inputError("min", { min: input.minval });
    if (input.maxval !== undefined && value > input.maxval) return inputError("max", { max: input.maxval });
  } else if (input.kind === "bool") {
    if (typeof value !== "boolean") return inputError("bool");
  } else if (input.kind === "color") {
    if (typeof value !== "string" || !/^#([0-9a-fA-F]{6}|[0-9a-fA-F]{8})$/.test(value)) return inputError("color");
  } else if (input.kind === "source") {
    if (typeof value !== "string" || !(SOURCES as readonly string[]).includes(value)) return inputError("choose");
  } else if (typeof value !== "string") return inputError("text");
  if (input.options && !input.options.includes(value as number | string)) return inputError("choose");
  return null;
}

/** Titles of the script's numeric inputs, trimmed and distinct, for reading an exit from. */
export function numericInputTitles(inputs: readonly ScriptInput[]): string[] {
  const out: string[] = [];
  for (const i of inputs) {
    const title = i.title.trim();
    if ((i.kind === "int" || i.kind === "float") && title && !out.includes(title)) out.push(title);
  }
  return out;
}

export interface PineError {
  key: string;
  params?: Record<string, number>;
}

const isInt = (v: number, min: number, max: number) => Number.isInteger(v) && v >= min && v <= max;

export interface CompileView {
  /** The latest answer, or null before one. */
  info: CompileInfo | null;
  /** The answer the inputs and triggers come from. */
  shown: CompileInfo | null;
}

/** The first check the form fails, in reading order, or null. */
export function validatePineForm(f: PineForm, compile: CompileView, riskMaxLeverage: number | null, live: boolean): PineError | null {
  const L = PINE_LIMITS;
  const name = f.name.trim();
  if (name.length < 1 || name.length > L.nameMax) return { key: "name" };
  if (f.script.trim() === "") return { key: "scriptEmpty" };
  if (f.script.length > SCRIPT_MAX_CHARS) return { key: "scriptTooLarge", params: { max: L.scriptKb } };
  if (!compile.info) return { key: "waitCompile" };
  if (!compile.info.ok) return { key: "compileFailed" };
  if (!compile.info.triggers.some((tr) => f.triggers[tr.id] && f.triggers[tr.id] !== "ignore")) return { key: "noTrigger" };
  const pairs = parseAllowList(f.symbols);
  if (pairs.length === 0) return { key: "noPairs" };
  if (pairs.length > L.pairsMax) return { key: "tooManyPairs", params: { count: L.pairsMax } };
  if (pairs.some((p) => !isUsdtPair(p))) return { key: "pairs" };
  if (!isInt(f.warmupBars, L.warmupMin, L.warmupMax)) return { key: "warmup", params: { min: L.warmupMin, max: L.warmupMax } };
  if (!finite(f.budgetUsdt) || !(f.budgetUsdt > 0)) return { key: "budget" };
  if (!finite(f.maxSizeUsdt) || f.maxSizeUsdt < L.sizeMin) return { key: "maxSize", params: { min: L.sizeMin } };
  if (!isInt(f.maxPositions, 1, L.positionsMax)) return { key: "positions" };
  const levMax = finite(riskMaxLeverage) ? riskMaxLeverage : L.leverageField;
  if (!isInt(f.leverage, 1, levMax)) return { key: "leverage", params: { max: levMax } };
  // The budget the form shows as too small for one entry at max size is not saved.
  const m = budgetMinimum(f, riskMaxLeverage);
  if (m && budgetBelowMinimum(f.budgetUsdt, m)) return { key: "budgetBelowMin", params: { min: m.min, size: m.size, leverage: m.leverage } };
  if (!isInt(f.maxOpensPerDay, 1, L.opensMax)) return { key: "opensPerDay", params: { max: L.opensMax } };
  if (f.stopPct > 0 && (f.stopPct < L.stopMin || f.stopPct > L.stopMax)) return { key: "stop", params: { min: L.stopMin, max: L.stopMax } };
  if (f.takeProfitPct > 0 && (f.takeProfitPct < L.targetMin || f.takeProfitPct > L.targetMax)) return { key: "target", params: { min: L.targetMin, max: L.targetMax } };
  if (!(f.stopPct > 0)) return { key: live ? "liveStop" : "stopRequired" };
  if (!(f.takeProfitPct > 0) && f.targetInput.trim() === "") return { key: "targetRequired" };
  if (!isInt(f.staleS, L.staleMin, L.staleMax)) return { key: "stale", params: { min: L.staleMin, max: L.staleMax } };
  if (!finite(f.priceGuardPct) || !(f.priceGuardPct > 0) || f.priceGuardPct > L.guardMax) return { key: "priceGuard", params: { max: L.guardMax } };
  return null;
}

/** The configuration the form saves, on top of the base (the saved one or the default). */
export function buildPineConfig(f: PineForm, base: BotConfig | null, compile: CompileView, savedHash: string): BotConfig | null {
  if (!base) return null;
  const info = compile.info;
  const compiled = !!info?.ok;
  const known = new Set(compiled ? info!.triggers.map((tr) => tr.id) : Object.keys(f.triggers));
  const triggers: Record<string, PineAction> = {};
  for (const [id, action] of Object.entries(f.triggers)) if (action !== "ignore" && known.has(id)) triggers[id] = action;
  let inputs: Record<string, InputValue> = { ...f.inputs };
  if (compiled) {
    inputs = {};
    for (const input of info!.inputs) {
      const key = String(input.id);
      if (Object.prototype.hasOwnProperty.call(f.inputs, key) && f.inputs[key] !== input.defval) inputs[key] = f.inputs[key];
    }
  }
  const pairs = parseAllowList(f.symbols);
  return {
    ...base,
    kind: "pine",
    maxPositions: f.maxPositions,
    leverage: f.leverage,
    symbols: pairs,
    sizing: "fixed",
    capital: marginPerPosition(f.budgetUsdt, Math.max(1, f.maxPositions)),
    pine: {
      name: f.name.trim(),
      script: f.script,
      scriptHash: (compiled ? info!.hash : "") || savedHash || "",
      timeframe: f.timeframe,
      symbols: pairs,
      triggers,
      inputs,
      warmupBars: f.warmupBars,
      budgetUsdt: f.budgetUsdt,
      maxSizeUsdt: f.maxSizeUsdt,
      maxOpensPerDay: f.maxOpensPerDay,
      stopPct: f.stopPct > 0 ? f.stopPct : null,
      takeProfitPct: f.takeProfitPct > 0 ? f.takeProfitPct : null,
      stopInput: f.stopInput.trim() || null,
      targetInput: f.targetInput.trim() || null,
      staleS: f.staleS,
      priceGuardPct: f.priceGuardPct,
    },
  };
}

/** JSON with object keys sorted, so that two equal settings read the same. */
export function canonicalJson(v: unknown): string {
  if (Array.isArray(v)) return `[${v.map(canonicalJson).join(",")}]`;
  if (v && typeof v === "object")
    return `{${Object.keys(v)
      .sort()
      .map((k) => `${JSON.stringify(k)}:${canonicalJson((v as Record<string, unknown>)[k])}`)
      .join(",")}}`;
  return JSON.stringify(v ?? null);
}

const SCRIPT_TERMS = ["script", "triggers", "inputs", "timeframe", "symbols", "stopPct", "takeProfitPct", "stopInput", "targetInput", "budgetUsdt", "maxSizeUsdt"] as const;

/** The Pine settings differ in what decides the script's trades and their money. */
export function pineSettingsDiffer(a: BotConfig | null | undefined, b: BotConfig | null | undefined): boolean {
  const pa = pinePart(a);
  const pb = pinePart(b);
  return SCRIPT_TERMS.some((k) => canonicalJson(pa[k] ?? null) !== canonicalJson(pb[k] ?? null));
}

/** What a live arm agreed to changes: the Pine terms, or the capital, leverage and positions. */
export function differsForLive(built: BotConfig, saved: BotConfig | null | undefined): boolean {
  if (!saved) return true;
  return pineSettingsDiffer(built, saved) || built.capital !== saved.capital || built.leverage !== saved.leverage || built.maxPositions !== saved.maxPositions;
}

/** "alert #2" for "alert#1": the number after "#" counted from 1. */
export function triggerNumber(id: string): number {
  const n = Number(id.slice(id.indexOf("#") + 1));
  return Number.isFinite(n) ? n + 1 : 0;
}
