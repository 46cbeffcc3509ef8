// Numbers as the user types and reads them in their language: the group
// separator is the one the language puts into 1,000,000, the decimal point
// the other of "." and ",". Every number typed anywhere in the page is read
// here, and the field says how it was read when the text alone could leave
// doubt.
import { currentLocale } from "../../i18n";
import { markWritten } from "../../i18n/numbers";

const groupCache = new Map<string, string>();

/** The language's grouping character of 1,000,000; "," when the language has none. */
export function groupSeparator(locale: string): string {
  let g = groupCache.get(locale);
  if (g === undefined) {
    try {
      g = new Intl.NumberFormat(locale).formatToParts(1_000_000).find((p) => p.type === "group")?.value ?? ",";
    } catch {
      g = ",";
    }
    groupCache.set(locale, g);
  }
  return g;
}

export const decimalSeparator = (locale: string): string => (groupSeparator(locale) === "," ? "." : ",");

const escape = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

function printsBack(digits: string, typed: string, locale: string): boolean {
  if (!/^\d+$/.test(digits)) return false;
  try {
    const printed = new Intl.NumberFormat(locale, { maximumFractionDigits: 0 }).format(Number(digits)).replace(/\s/g, "");
    return printed === typed;
  } catch {
    return false;
  }
}

/**
 * What a typed text is in the language: a number (with whether the
 * language's group marks were read in it, and whether that reading stands
 * on a single mark before three digits, which another language would read
 * as a decimal point), or the reason it is none.
 */
export type NumberReading =
  | { ok: true; value: number; grouped: boolean; ambiguous: boolean }
  | { ok: false; reason: "empty" | "form" };

const EMPTY: NumberReading = { ok: false, reason: "empty" };
const NOT_A_NUMBER: NumberReading = { ok: false, reason: "form" };

/** The typed text as the language reads it. A leading minus is read; ranges are the caller's. */
export function readNumber(text: string, locale: string = currentLocale()): NumberReading {
  const typed = text.replace(/\s/g, "");
  if (typed === "") return EMPTY;
  const negative = /^[-\u2212]/.test(typed);
  const s = negative ? typed.slice(1) : typed;
  const group = groupSeparator(locale);
  const point = decimalSeparator(locale);
  const read = (intPart: string, frac: string, grouped: boolean, ambiguous = false): NumberReading => {
    const v = Number(`${intPart || "0"}.${frac || "0"}`);
    if (!Number.isFinite(v)) return NOT_A_NUMBER;
    return { ok: true, value: negative && v !== 0 ? -v : v, grouped, ambiguous };
  };
  // Grouping may only be whitespace (removed above): then there is nothing to read as a group.
  if (group.trim() !== "") {
    const g = escape(group);
    const p = escape(point);
    const grouped = new RegExp(`^([1-9]\\d{0,2}(?:${g}\\d{3})*)(?:${p}(\\d*))?$`).exec(s);
    if (grouped && grouped[1].includes(group)) {
      const marks = grouped[1].split(group);
      // "2.125" in German, "1,234" in English: one mark, three digits, no decimals.
      const ambiguous = marks.length === 2 && grouped[2] === undefined && (group === "." || group === ",");
      return read(marks.join(""), grouped[2] ?? "", true, ambiguous);
    }
    if (!grouped && s.includes(group)) {
      const at = s.indexOf(point);
      const intTyped = at < 0 ? s : s.slice(0, at);
      const frac = at < 0 ? "" : s.slice(at + 1);
      const digits = intTyped.split(group).join("");
      if (/^\d*$/.test(frac) && printsBack(digits, intTyped, locale)) return read(digits, frac, true);
    }
  }
  // Digits with at most one "." or "," as the point: 1,5 is 1.5 in every language.
  const plain = /^(\d*)(?:[.,](\d*))?$/.exec(s);
  if (plain && /\d/.test(s)) return read(plain[1], plain[2] ?? "", false);
  return NOT_A_NUMBER;
}

/** The typed text as a number, or null when it is none (negative numbers included). */
export function parseLocaleNumber(text: string, locale: string = currentLocale()): number | null {
  const r = readNumber(text, locale);
  return r.ok ? r.value : null;
}

/** A value as a plain decimal for an input: no grouping, no exponent, the language's point. */
export function formatPlainNumber(value: number, locale: string = currentLocale()): string {
  if (!Number.isFinite(value)) return "";
  let s = String(value);
  if (/e/i.test(s)) s = value.toLocaleString("en-US", { useGrouping: false, maximumFractionDigits: 20 });
  return groupSeparator(locale) === "," ? s : s.replace(".", ",");
}

/** A number the way the language writes it in a text, with its groups and every decimal it has. */
export function formatWrittenNumber(value: number, locale: string = currentLocale()): string {
  try {
    return markWritten(new Intl.NumberFormat(locale, { maximumFractionDigits: 20 }).format(value), locale);
  } catch {
    return formatPlainNumber(value, locale);
  }
}

/** A number as the language writes it, to show the form the page reads ("1,234.5", "1.234,5", "1 234,5"). */
export const numberFormExample = (locale: string = currentLocale()): string => formatWrittenNumber(1234.5, locale);

/**
 * How the page read a typed text, when the text alone could leave doubt:
 * a whole number read through a single group mark (with the decimal the
 * user may have meant), or a number typed in another form than the one
 * the field would write. Null for a text that is no number or shows its
 * value already.
 */
export type ReadingNote = { kind: "whole"; whole: string; decimal: string } | { kind: "read"; value: string };

export function readingNote(text: string, locale: string = currentLocale()): ReadingNote | null {
  const r = readNumber(text, locale);
  if (!r.ok) return null;
  const typed = text.replace(/\s/g, "").replace(/^\u2212/, "-");
  if (r.ambiguous) return { kind: "whole", whole: formatPlainNumber(r.value, locale), decimal: typed.replace(groupSeparator(locale), decimalSeparator(locale)) };
  const bare = r.grouped ? typed.split(groupSeparator(locale)).join("") : typed;
  return bare === formatPlainNumber(r.value, locale) ? null : { kind: "read", value: formatWrittenNumber(r.value, locale) };
}

/** A text typed in one language, written for another: a number as its plain decimal there, any other text as it stands. */
export function rewriteNumberText(text: string, from: string, to: string): string {
  if (from === to) return text;
  const r = readNumber(text, from);
  return r.ok ? formatPlainNumber(r.value, to) : text;
}
