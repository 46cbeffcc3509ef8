// Numbers the back end sends as texts ("10.00", "132.69" in a refusal's
// detail) reach the page's sentences in the language's number format, with
// the decimals they came with. English texts stand as written. A number the
// page has already written in the language is never read a second time.
import { localeFor } from "./languages";

const DECIMAL = /^([+\-\u2212]?)(\d+)\.(\d+)$/;
// A decimal written the English way inside a longer text ("5000.00 / 5000.00 USDT"),
// not part of a dotted chain such as a version or an address.
const DECIMAL_IN_TEXT = /(?<![\d.,])([+\-\u2212]?\d+\.\d+)(?![\d.,]*\d)/g;

const formats = new Map<string, Intl.NumberFormat>();
function integers(locale: string): Intl.NumberFormat {
  let f = formats.get(locale);
  if (!f) {
    f = new Intl.NumberFormat(locale, { maximumFractionDigits: 0 });
    formats.set(locale, f);
  }
  return f;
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

/** Whether a text is how the locale writes a whole number ("68.559" in German is 68559). */
function localeInteger(text: string, locale: string): boolean {
  const digits = text.replace(/^[+\-\u2212]/, "").replace(/\./g, "");
  return /^\d+$/.test(digits) && integers(locale).format(Number(digits)) === text.replace(/^[+\-\u2212]/, "");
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
// text that already is a whole number as the language writes it is the
// page's own: read as an English decimal it would shrink a thousandfold.
export const numberFormatter = {
  type: "formatter" as const,
  init() {},
  add() {},
  addCached() {},
  format(value: unknown, _format: string | undefined, lng: string | undefined, options?: { interpolationkey?: string }): unknown {
    const locale = localeFor(lng);
    if (locale === "en-US") return value;
    // A fraction handed over as a number ("0.1" of a limit) takes the language's decimal mark.
    if (typeof value === "number") return Number.isFinite(value) && !Number.isInteger(value) ? fractions(locale).format(value) : value;
    if (typeof value !== "string") return value;
    if (options?.interpolationkey && /version/i.test(options.interpolationkey)) return value;
    if (localeInteger(value, locale)) return value;
    return localizeNumberText(value, locale);
  },
};
