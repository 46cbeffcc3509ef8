// Numbers the back end sends as texts ("10.00", "132.69" in a refusal's
// detail) reach the page's sentences in the language's number format, with
// the decimals they came with. English texts stand as written.
import { localeFor } from "./languages";

const DECIMAL = /^([+\-\u2212]?)(\d+)\.(\d+)$/;

/** A decimal written the English way, in the locale's format; any other text unchanged. */
export function localizeNumberText(text: string, locale: string): string {
  const m = DECIMAL.exec(text);
  if (!m) return text;
  const digits = Math.min(m[3].length, 20);
  const n = Number(`${m[2]}.${m[3]}`);
  if (!Number.isFinite(n)) return text;
  return m[1] + new Intl.NumberFormat(locale, { minimumFractionDigits: digits, maximumFractionDigits: digits }).format(n);
}

const english = (lng: string | undefined) => !lng || lng === "en" || lng.startsWith("en-");

// Every value put into a text passes here (interpolation.alwaysFormat). No
// catalogue text names a format, so only that default case is handled.
export const numberFormatter = {
  type: "formatter" as const,
  init() {},
  add() {},
  addCached() {},
  format(value: unknown, _format: string | undefined, lng: string | undefined, options?: { interpolationkey?: string }): unknown {
    if (typeof value !== "string" || english(lng)) return value;
    if (options?.interpolationkey && /version/i.test(options.interpolationkey)) return value;
    return localizeNumberText(value, localeFor(lng!));
  },
};
