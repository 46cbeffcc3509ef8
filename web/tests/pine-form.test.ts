// The Pine bot's form: loading saved exits, the checks in reading order, and
// what a save sends.
import { describe, expect, it } from "vitest";
import { buildPineConfig, checkInput, formFromConfig, pineSettingsDiffer, PINE_DEFAULTS, readCompile, validatePineForm, type CompileInfo, type PineForm, type ScriptInput } from "../src/features/pine/form";
import type { BotConfig } from "../src/data/bots/types";
import { pineOutcomeText } from "../src/features/pine/outcome";
import { changeLanguage, t } from "../src/i18n";
import { inEnglish } from "./harness/page";

inEnglish();

const compiled: CompileInfo = readCompile({
  ok: true,
  hash: "abcdef0123456789",
  title: "Cross",
  overlay: true,
  inputs: [
    { id: 0, kind: "int", title: "Length", defval: 14, minval: 2, maxval: 200 },
    { id: 1, kind: "bool", title: "Use filter", defval: true },
    { id: 2, kind: "weird", title: "dropped", defval: 1 },
    { id: 3, kind: "float", title: "Stop %", defval: 1.5 },
  ],
  triggers: [
    { id: "alert#0", kind: "alert", title: "Long", line: 5 },
    { id: "shape#0", kind: "shape", title: "", line: 6 },
  ],
  error: null,
})!;
const view = { info: compiled, shown: compiled };

const good: PineForm = { ...PINE_DEFAULTS, script: "//@version=5\nindicator('x')", symbols: "btcusdt, ETHUSDT", triggers: { "alert#0": "buy", "shape#0": "ignore" } };

describe("pine form", () => {
  it("drops inputs of an unknown kind", () => {
    expect(compiled.inputs.map((i) => i.id)).toEqual([0, 1, 3]);
  });

  it("loads absent exits as 2 and 4 and null exits as off", () => {
    const absent = formFromConfig({ kind: "pine", pine: {} } as BotConfig);
    expect([absent.stopPct, absent.takeProfitPct]).toEqual([2, 4]);
    const off = formFromConfig({ kind: "pine", pine: { stopPct: null, takeProfitPct: null } } as unknown as BotConfig);
    expect([off.stopPct, off.takeProfitPct]).toEqual([0, 0]);
  });

  it.each<[string, Partial<PineForm>, string | null, boolean?]>([
    ["a good form", {}, null],
    ["blank name", { name: "  " }, "name"],
    ["no script", { script: "" }, "scriptEmpty"],
    ["too large a script", { script: "x".repeat(500 * 1024 + 1) }, "scriptTooLarge"],
    ["every trigger on Ignore", { triggers: { "alert#0": "ignore" } }, "noTrigger"],
    ["a mapping of a trigger the script lacks", { triggers: { "alert#9": "buy" } }, "noTrigger"],
    ["no pair", { symbols: " , " }, "noPairs"],
    ["eleven pairs", { symbols: Array.from({ length: 11 }, (_, i) => `A${i}USDT`).join(",") }, "tooManyPairs"],
    ["a coin-margined pair", { symbols: "BTCUSD" }, "pairs"],
    ["warm-up below 300", { warmupBars: 299 }, "warmup"],
    ["size below 5", { maxSizeUsdt: 4.99 }, "maxSize"],
    ["a budget below one entry at max size", { budgetUsdt: 1 }, "budgetBelowMin"],
    ["stop out of range", { stopPct: 60 }, "stop"],
    ["stop off on paper", { stopPct: 0 }, "stopRequired"],
    ["stop off on live", { stopPct: 0 }, "liveStop", true],
    ["no take profit and no input", { takeProfitPct: 0 }, "targetRequired"],
    ["take profit read from an input", { takeProfitPct: 0, targetInput: "Stop %" }, null],
    ["stale window 301", { staleS: 301 }, "stale"],
    ["price guard 0", { priceGuardPct: 0 }, "priceGuard"],
  ])("%s", (_name, patch, key, live = false) => {
    expect(validatePineForm({ ...good, ...patch }, view, null, live)?.key ?? null).toBe(key);
  });

  it("waits for the compile and refuses a failed one", () => {
    expect(validatePineForm(good, { info: null, shown: null }, null, false)?.key).toBe("waitCompile");
    const failed = { ...compiled, ok: false, error: { kind: "syntax", message: "x", line: 1, col: 1 } };
    expect(validatePineForm(good, { info: failed, shown: compiled }, null, false)?.key).toBe("compileFailed");
  });

  it.each<[ScriptInput["kind"], Partial<ScriptInput>, unknown, string | null]>([
    ["int", {}, 3.5, "whole"],
    ["int", { minval: 2 }, 1, "min"],
    ["float", { maxval: 5 }, 6, "max"],
    ["float", {}, NaN, "number"],
    ["bool", {}, "yes", "bool"],
    ["color", {}, "#12345", "color"],
    ["color", {}, "#11223344", null],
    ["source", {}, "median", "choose"],
    ["string", { options: ["a", "b"] }, "c", "choose"],
    ["string", {}, 4, "text"],
  ])("a %s input holding %j fails %s", (kind, extra, value, key) => {
    expect(checkInput({ id: 0, kind, title: "", defval: 0, line: 0, ...extra }, value)?.key ?? null).toBe(key === null ? null : `botsPine.input.error.${key}`);
  });

  // A typed text that is no number gets the reason every number field gives: the language's form.
  it.each([
    ["en", "abc", "Not a number as English writes it: for example 1,234.5."],
    ["en", "1e3", "Not a number as English writes it: for example 1,234.5."],
    ["de", "abc", "Keine Zahl in deutscher Schreibweise: zum Beispiel 1.234,5."],
    ["en", "", "Enter a number"],
  ])("in %s, a float input typed %j says %j", async (lang, typed, said) => {
    await changeLanguage(lang);
    try {
      const err = checkInput({ id: 0, kind: "float", title: "", defval: 0, line: 0 }, NaN, typed)!;
      expect(t(err.key, err.params)).toBe(said);
    } finally {
      await changeLanguage("en");
    }
  });

  it("saves only mapped triggers the compile knows and overrides that differ from the default", () => {
    const base = { kind: "pine", exchangeId: "binance", mode: "paper" } as BotConfig;
    const built = buildPineConfig({ ...good, triggers: { "alert#0": "buy", "shape#0": "ignore", "alert#7": "sell" }, inputs: { "0": 14, "1": false }, maxPositions: 3, budgetUsdt: 100 }, base, view, "")!;
    expect(built).toMatchObject({ kind: "pine", symbols: ["BTCUSDT", "ETHUSDT"], sizing: "fixed", capital: 33.33 });
    expect(built.pine).toMatchObject({ scriptHash: "abcdef0123456789", triggers: { "alert#0": "buy" }, inputs: { "1": false }, stopPct: 2, takeProfitPct: 4, stopInput: null, targetInput: null });
    expect(pineSettingsDiffer(built, { ...built, pine: { ...built.pine!, name: "Renamed" } })).toBe(false);
    expect(pineSettingsDiffer(built, { ...built, pine: { ...built.pine!, triggers: { "alert#0": "sell" } } })).toBe(true);
  });
});

describe("pine outcome text", () => {
  it.each([
    ["opened", "Opened"],
    ["pineBelowSymbolMinimum|BTCUSDT|100|50|50", "Not executed · BTCUSDT needs at least 100 USDT per order; this entry was 50 USDT (size per entry 50 USDT)"],
    ["pineSymbolHeldBy|strategy", "Not opened · this pair is held by the DCA / Grid bot (one real position per pair)"],
    ["livePending|opened", "Order outcome unknown · being looked up, never sent again · Opened"],
    ["pineStale", "Not executed · the bar closed too long ago"],
  ])("%s reads %j", (raw, text) => {
    expect(pineOutcomeText(raw)).toBe(text);
  });
});
