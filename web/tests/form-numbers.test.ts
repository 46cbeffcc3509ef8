// Numbers typed and shown in the language's conventions.
import { describe, expect, it } from "vitest";
import { acceptedNumber } from "../src/ui/form/NumberField";
import { decimalSeparator, formatPlainNumber, groupSeparator, parseLocaleNumber } from "../src/ui/form/numbers";

const LOCALES = ["en-US", "de-DE", "es-ES", "hi-IN", "id-ID", "pt-BR", "ru-RU", "tr-TR", "vi-VN"];

describe("number parsing", () => {
  it.each([
    // locale, typed, read
    ["de-DE", "1.234,5", 1234.5],
    ["de-DE", "1.234.567", 1234567],
    ["de-DE", "1.5", 1.5],
    ["de-DE", "1.234", 1234],
    ["en-US", "1,234,567.5", 1234567.5],
    ["en-US", "1,234", 1234],
    ["en-US", "1.234", 1.234],
    ["en-US", "1.234,5", null],
    ["en-US", "0,5", 0.5],
    ["en-US", " 12 345 ", 12345],
    ["hi-IN", "10,00,000", 1000000],
    ["hi-IN", "1,23,456.5", 123456.5],
    ["hi-IN", "1,234,567", 1234567],
    ["en-US", "10,00,000", null],
    ["ru-RU", "1 234,5", 1234.5],
    ["ru-RU", "1\u00a0234,5", 1234.5],
    ["pt-BR", "2.500,75", 2500.75],
    ["en-US", "5.", 5],
    ["en-US", ".5", 0.5],
    ["en-US", "", null],
    ["en-US", "   ", null],
    ["en-US", ",", null],
    ["en-US", "-5", null],
    ["en-US", "1e3", null],
    ["en-US", "abc", null],
    ["de-DE", "01.234", 1.234],
  ])("%s reads %j as %s", (locale, typed, read) => {
    expect(parseLocaleNumber(typed, locale)).toBe(read);
  });

  it.each(LOCALES)("%s: 1,5 is 1.5 and 12,34,5 is not a number", (locale) => {
    expect(parseLocaleNumber("1,5", locale)).toBe(1.5);
    expect(parseLocaleNumber("12,34,5", locale)).toBeNull();
  });

  it("takes the separators from the language's grouping of a million", () => {
    expect(LOCALES.map((l) => [groupSeparator(l) === "," ? "," : groupSeparator(l).trim() === "" ? "space" : groupSeparator(l), decimalSeparator(l)])).toEqual([
      [",", "."],
      [".", ","],
      [".", ","],
      [",", "."],
      [".", ","],
      [".", ","],
      ["space", ","],
      [".", ","],
      [".", ","],
    ]);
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

describe("accepted values", () => {
  it.each([
    ["3", { integer: true, max: 20 }, 3],
    ["3.5", { integer: true }, null],
    ["21", { max: 20 }, null],
    ["20", { max: 20 }, 20],
    ["0", {}, 0],
    ["", {}, null],
  ])("%j with %j → %s", (typed, o, v) => {
    expect(acceptedNumber(typed, o, "en-US")).toBe(v);
  });
});
