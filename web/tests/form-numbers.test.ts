// Numbers typed and shown in the language's conventions: one reader for
// every number typed in the page, in every form each language writes.
import { describe, expect, it } from "vitest";
import { acceptedNumber, fieldReading } from "../src/ui/form/NumberField";
import { decimalSeparator, formatPlainNumber, groupSeparator, parseLocaleNumber, readingNote, readNumber, rewriteNumberText } from "../src/ui/form/numbers";

// Every language of the page, by its formatting locale, with the marks it writes 1 234 567,5 with.
const LOCALES: [string, string, string][] = [
  ["en-US", ",", "."],
  ["de-DE", ".", ","],
  ["es-ES", ".", ","],
  ["hi-IN", ",", "."],
  ["id-ID", ".", ","],
  ["pt-BR", ".", ","],
  ["ru-RU", "space", ","],
  ["tr-TR", ".", ","],
  ["vi-VN", ".", ","],
];

const read = (text: string, locale: string) => {
  const r = readNumber(text, locale);
  return r.ok ? r.value : r.reason;
};

describe("the number reader", () => {
  it("takes the separators from the language's grouping of a million", () => {
    expect(LOCALES.map(([l]) => [groupSeparator(l).trim() === "" ? "space" : groupSeparator(l), decimalSeparator(l)])).toEqual(LOCALES.map(([, g, d]) => [g, d]));
  });

  // The forms each language writes a number in, built from its own marks.
  describe.each(LOCALES)("%s", (locale, g, d) => {
    const group = g === "space" ? "\u00a0" : g;
    const other = d === "," ? "." : ",";
    it.each<[string, number | "empty" | "form"]>([
      [`1${group}234${d}5`, 1234.5],
      [`1${group}234${group}567`, 1234567],
      [`1234567${d}25`, 1234567.25],
      [`0${d}5`, 0.5],
      [`${d}5`, 0.5],
      [`5${d}`, 5],
      [`1${other}5`, 1.5],
      ["-5", -5],
      ["\u22125", -5],
      ["", "empty"],
      ["   ", "empty"],
      [`1${d}2${d}3`, "form"],
      [`12${other}34${other}5`, "form"],
      ["abc", "form"],
      ["1e3", "form"],
      [",", "form"],
      ["5 USDT", "form"],
    ])("reads %j as %s", (typed, want) => {
      expect(read(typed, locale)).toBe(want);
    });
  });

  // Forms a single language has, and a single mark before three digits.
  it.each<[string, string, number | "form"]>([
    ["de-DE", "2.125", 2125],
    ["tr-TR", "1.500", 1500],
    ["tr-TR", "64.000", 64000],
    ["en-US", "1.500", 1.5],
    ["en-US", "1,500", 1500],
    ["en-US", "1.234,5", "form"],
    ["en-US", "10,00,000", "form"],
    ["hi-IN", "10,00,000", 1000000],
    ["hi-IN", "1,23,456.5", 123456.5],
    ["hi-IN", "1,234,567", 1234567],
    ["ru-RU", "1 234,5", 1234.5],
    ["ru-RU", "1\u202f234,5", 1234.5],
    ["ru-RU", "1.234", 1.234],
    ["de-DE", "01.234", 1.234],
    ["en-US", " 12 345 ", 12345],
  ])("%s reads %j as %s", (locale, typed, want) => {
    expect(read(typed, locale)).toBe(want);
  });

  it("leaves nothing read as a number that is none", () => {
    expect(parseLocaleNumber("abc", "de-DE")).toBeNull();
    expect(parseLocaleNumber("1.234,5", "de-DE")).toBe(1234.5);
  });
});

describe("how a typed number was read", () => {
  it.each<[string, string, ReturnType<typeof readingNote>]>([
    // A single group mark before three digits: a whole number, and the decimal that may have been meant.
    ["de-DE", "2.125", { kind: "whole", whole: "2125", decimal: "2,125" }],
    ["tr-TR", "64.000", { kind: "whole", whole: "64000", decimal: "64,000" }],
    ["es-ES", "1.234", { kind: "whole", whole: "1234", decimal: "1,234" }],
    ["en-US", "1,234", { kind: "whole", whole: "1234", decimal: "1.234" }],
    // Another language's point, or a form the field would not write: the value as the language writes it.
    ["de-DE", "1.5", { kind: "read", value: "1,5" }],
    ["tr-TR", "1.75", { kind: "read", value: "1,75" }],
    ["en-US", ",5", { kind: "read", value: "0.5" }],
    ["de-DE", "007", { kind: "read", value: "7" }],
    // The text shows its value already, or is no number.
    ["de-DE", "1.234,5", null],
    ["de-DE", "1,5", null],
    ["en-US", "1234.5", null],
    ["en-US", "1,234,567", null],
    ["ru-RU", "1 234,5", null],
    ["hi-IN", "10,00,000", null],
    ["de-DE", "1500", null],
    ["de-DE", "abc", null],
    ["de-DE", "", null],
  ])("%s: %j", (locale, typed, note) => {
    expect(readingNote(typed, locale)).toEqual(note);
  });

  it.each([
    ["1.5", "en-US", "de-DE", "1,5"],
    ["1.500", "en-US", "tr-TR", "1,5"],
    ["2.125", "de-DE", "en-US", "2125"],
    ["{{close}}", "en-US", "de-DE", "{{close}}"],
    ["", "en-US", "de-DE", ""],
  ])("%j typed in %s is written %j in %s", (typed, from, to, written) => {
    expect(rewriteNumberText(typed, from, to)).toBe(written);
  });
});

describe("number display", () => {
  it.each([
    ["en-US", 1234.5, "1234.5"],
    ["de-DE", 1234.5, "1234,5"],
    ["hi-IN", 0.5, "0.5"],
    ["ru-RU", 0.5, "0,5"],
    ["en-US", 1e-7, "0.0000001"],
    ["en-US", 1e21, "1000000000000000000000"],
    ["en-US", Number.NaN, ""],
  ])("%s shows %s as %j, which reads back", (locale, value, shown) => {
    expect(formatPlainNumber(value, locale)).toBe(shown);
    if (shown) expect(parseLocaleNumber(shown, locale)).toBe(value);
  });
});

describe("a field's reading", () => {
  it.each([
    ["3", { integer: true, max: 20 }, { ok: true, value: 3 }],
    ["3.5", { integer: true }, { ok: false, reason: "whole" }],
    ["21", { max: 20 }, { ok: false, reason: "max" }],
    ["-1", {}, { ok: false, reason: "negative" }],
    ["12,34,5", {}, { ok: false, reason: "form" }],
    ["", {}, { ok: false, reason: "empty" }],
    ["0", {}, { ok: true, value: 0 }],
  ])("%j with %j → %j", (typed, o, r) => {
    expect(fieldReading(typed, o, "en-US")).toEqual(r);
    expect(acceptedNumber(typed, o, "en-US")).toBe("value" in r ? r.value : null);
  });
});
