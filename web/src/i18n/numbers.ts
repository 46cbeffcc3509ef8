// Numbers the back end sends as texts ("10.00", "132.69" in a refusal's
// detail) reach the page's sentences in the language's number format, with
// the decimals they came with. English texts stand as written. A number the
// page has already written in the language is never read a second time.
import { localeFor } from "./languages";

const DECIMAL = /^([+\-\u2212]?)(\d+)\.(\d+)$/;
// A decimal written the English way inside a longer text ("5000.00 / 5000.00 USDT"),
// not part of a dotted chain such as a version or an address.
const DECIMAL_IN_TEXT = /(?<![\d.,])([+\-\u2212]?\d+\.\d+)(?![\d.,]*\d)/g;

const countFormats = new Map<string, Intl.NumberFormat>();
function counts(locale: string): Intl.NumberFormat {
  let f = countFormats.get(locale);
  if (!f) {
    f = new Intl.NumberFormat(locale, { maximumFractionDigits: 2 });
    countFormats.set(locale, f);
  }
  return f;
}

const asShown = new Intl.NumberFormat("en-US", { maximumFractionDigits: 2, useGrouping: false });
/** A count as the page shows it (rounded to 2 decimals), which its words agree with: 1.004 is shown, and counted, as 1. */
export function shownCount(n: number): number {
  return Number.isFinite(n) ? Number(asShown.format(n)) : n;
}

const fractionFormats = new Map<string, Intl.NumberFormat>();
function fractions(locale: string): Intl.NumberFormat {
  let f = fractionFormats.get(locale);
  if (!f) {
    f = new Intl.NumberFormat(locale, { maximumFractionDigits: 20 });
    fractionFormats.set(locale, f);
  }
  return f;
}

// A whole number the page wrote in a language whose group mark is "."
// ("68.559", German for 68 559) looks just like an English decimal. The
// page's formats mark each such text as they write it, and the formatter
// leaves exactly those alone: any other text of that shape is an English
// decimal ("1.500" from the back end is one and a half).
const WRITTEN_MAX = 2000;
const written = new Set<string>();

const groupsWithPoint = new Map<string, boolean>();
function pointGroups(locale: string): boolean {
  let g = groupsWithPoint.get(locale);
  if (g === undefined) {
    g = new Intl.NumberFormat(locale).formatToParts(1_000_000).some((p) => p.type === "group" && p.value === ".");
    groupsWithPoint.set(locale, g);
  }
  return g;
}

/** Marks a number text the page wrote in a locale; answers the text. */
export function markWritten(text: string, locale: string): string {
  if (!DECIMAL.test(text) || !pointGroups(locale)) return text;
  const key = `${locale}|${text}`;
  if (written.has(key)) return text;
  written.add(key);
  if (written.size > WRITTEN_MAX) written.delete(written.values().next().value as string);
  return text;
}

/** A decimal written the English way, in the locale's format; any other text unchanged. */
export function localizeNumberText(text: string, locale: string): string {
  const m = DECIMAL.exec(text);
  if (!m) return text;
  const digits = Math.min(m[3].length, 20);
  const n = Number(`${m[2]}.${m[3]}`);
  if (!Number.isFinite(n)) return text;
  return m[1] + new Intl.NumberFormat(locale, { minimumFractionDigits: digits, maximumFractionDigits: digits }).format(n);
}

/** Every decimal a back-end text writes the English way, in the locale's format. */
export function localizeNumbersIn(text: string, locale: string): string {
  return text.replace(DECIMAL_IN_TEXT, (n) => localizeNumberText(n, locale));
}

// Every value put into a text passes here (interpolation.alwaysFormat). No
// catalogue text names a format, so only that default case is handled. A
// number text the page wrote itself stands as written: read as an English
// decimal it would shrink a thousandfold.
export const numberFormatter = {
  type: "formatter" as const,
  init() {},
  add() {},
  addCached() {},
  format(value: unknown, _format: string | undefined, lng: string | undefined, options?: { interpolationkey?: string }): unknown {
    const locale = localeFor(lng);
    // A count (the number a plural text agrees with) is written as the language writes numbers; none is "—".
    if (options?.interpolationkey === "count" && typeof value === "number") return Number.isFinite(value) ? counts(locale).format(value) : "—";
    if (locale === "en-US") return value;
    // A fraction handed over as a number ("0.1" of a limit) takes the language's decimal mark.
    if (typeof value === "number") return Number.isFinite(value) && !Number.isInteger(value) ? fractions(locale).format(value) : value;
    if (typeof value !== "string") return value;
    if (options?.interpolationkey && /version/i.test(options.interpolationkey)) return value;
    if (written.has(`${locale}|${value}`)) return value;
    return localizeNumberText(value, locale);
  },
};
