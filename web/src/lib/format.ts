// Display formats shared by every page: one rounding rule, one sign rule,
// "—" for anything that is not a finite number.
import { currentLocale } from "../i18n";
import { markWritten } from "../i18n/numbers";
import { withPercent as percentIn } from "../i18n/percent";

/** A number already written in the language, as a percentage in its number format ("12,5 %", "%12,5"). */
export const withPercent = (numberText: string, locale = currentLocale()): string => percentIn(numberText, locale);

export const DASH = "—";
export type Tone = "up" | "down" | "flat";

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

const cache = new Map<string, Intl.NumberFormat>();
function numberFormat(locale: string, options: Intl.NumberFormatOptions): Intl.NumberFormat {
  const key = locale + JSON.stringify(options);
  let f = cache.get(key);
  if (!f) {
    f = new Intl.NumberFormat(locale, options);
    cache.set(key, f);
  }
  return f;
}

const fixed = (digits: number): Intl.NumberFormatOptions => ({
  minimumFractionDigits: digits,
  maximumFractionDigits: digits,
});

/** The locale's format; a negative value that prints as zero prints without its minus. */
export function formatNumber(value: number | null | undefined, options: Intl.NumberFormatOptions = {}, locale = currentLocale()): string {
  if (!finite(value)) return DASH;
  const f = numberFormat(locale, options);
  if (Object.is(value, -0)) return markWritten(f.format(0), locale);
  if (value < 0) {
    const magnitude = f.format(-value);
    if (magnitude === f.format(0)) return markWritten(magnitude, locale);
  }
  return markWritten(f.format(value), locale);
}

/** Halves go up (toward positive infinity); the value is scaled as a float, so 1.005 rounds to 1.00. */
export function roundTo(value: number, digits: number): number {
  const p = 10 ** digits;
  const r = Math.round(value * p) / p;
  return r === 0 ? 0 : r;
}

export function toneOf(value: number | null | undefined, digits = 2): Tone {
  if (!finite(value)) return "flat";
  const r = roundTo(value, digits);
  return r > 0 ? "up" : r < 0 ? "down" : "flat";
}

/** Always signed, except a value that rounds to zero. */
export function formatSigned(value: number | null | undefined, digits = 2, locale = currentLocale()): string {
  if (!finite(value)) return DASH;
  const r = roundTo(value, digits);
  return markWritten(numberFormat(locale, { ...fixed(digits), signDisplay: "exceptZero" }).format(r), locale);
}

export function formatSignedPercent(value: number | null | undefined, digits = 2, locale = currentLocale()): string {
  return finite(value) ? withPercent(formatSigned(value, digits, locale), locale) : DASH;
}

export function formatPercent(value: number | null | undefined, digits = 2, locale = currentLocale()): string {
  return finite(value) ? withPercent(formatNumber(roundTo(value, digits), fixed(digits), locale), locale) : DASH;
}

export function formatUsdt(value: number | null | undefined, digits = 2, locale = currentLocale()): string {
  return finite(value) ? `${formatNumber(roundTo(value, digits), fixed(digits), locale)} USDT` : DASH;
}

export function formatSignedUsdt(value: number | null | undefined, digits = 2, locale = currentLocale()): string {
  return finite(value) ? `${formatSigned(value, digits, locale)} USDT` : DASH;
}

export type PnlUnit = "usdt" | "percent" | "none";

export function formatPnl(
  value: number | null | undefined,
  digits = 2,
  unit: PnlUnit = "usdt",
  locale = currentLocale(),
): { text: string; tone: Tone } {
  if (!finite(value)) return { text: DASH, tone: "flat" };
  const signed = formatSigned(value, digits, locale);
  const text = unit === "usdt" ? `${signed} USDT` : unit === "percent" ? withPercent(signed, locale) : signed;
  return { text, tone: toneOf(value, digits) };
}

export function priceDigits(value: number | null | undefined): number {
  if (!finite(value) || value === 0) return 2;
  const abs = Math.abs(value);
  if (abs >= 1000) return 0;
  if (abs >= 1) return 2;
  const zeros = Math.floor(-Math.log10(abs));
  return Math.min(16, Math.max(4, 4 + zeros));
}

export function formatPrice(value: number | null | undefined, locale = currentLocale()): string {
  if (!finite(value)) return DASH;
  return formatNumber(value, fixed(priceDigits(value)), locale);
}

const unitFormat = (locale: string, unit: string, maxDigits = 0) =>
  numberFormat(locale, { style: "unit", unit, unitDisplay: "short", maximumFractionDigits: maxDigits });

export function formatAge(seconds: number | null | undefined, locale = currentLocale()): string {
  if (!finite(seconds)) return DASH;
  const s = Math.max(0, Math.floor(seconds));
  if (s < 60) return unitFormat(locale, "second").format(s);
  if (s < 3600) return unitFormat(locale, "minute").format(Math.floor(s / 60));
  if (s < 86_400) return unitFormat(locale, "hour").format(Math.floor(s / 3600));
  return unitFormat(locale, "day").format(Math.floor(s / 86_400));
}

export function formatLatency(ms: number | null | undefined, locale = currentLocale()): string {
  if (!finite(ms)) return DASH;
  if (ms >= 1000) return unitFormat(locale, "second", 1).format(ms / 1000);
  return unitFormat(locale, "millisecond").format(Math.round(ms));
}

/** Hours and minutes today; otherwise month, day and time, with the year when it differs from now's. */
export function formatClockTime(time: number | Date | null | undefined, now: number | Date = Date.now(), locale = currentLocale()): string {
  const d = time instanceof Date ? time : typeof time === "number" ? new Date(time) : null;
  if (!d || !Number.isFinite(d.getTime())) return DASH;
  const n = now instanceof Date ? now : new Date(now);
  const hm: Intl.DateTimeFormatOptions = { hour: "2-digit", minute: "2-digit" };
  const sameDay = d.getFullYear() === n.getFullYear() && d.getMonth() === n.getMonth() && d.getDate() === n.getDate();
  if (sameDay) return new Intl.DateTimeFormat(locale, hm).format(d);
  const opts: Intl.DateTimeFormatOptions = { month: "short", day: "numeric", ...hm };
  if (d.getFullYear() !== n.getFullYear()) opts.year = "numeric";
  return new Intl.DateTimeFormat(locale, opts).format(d);
}

// Dates, one form per language: the day, the short month and the year
// ("Jan 2, 2027", "2. Jan. 2027", "2 Oca 2027"), with the time after it where
// a moment is meant. Every date the page writes is written here.
export interface DateOptions {
  /** The UTC calendar day, not the local one. */
  utc?: boolean;
  /** With the year (default). */
  year?: boolean;
}

const dateCache = new Map<string, Intl.DateTimeFormat>();
function dateFormat(locale: string, o: DateOptions, time: boolean): Intl.DateTimeFormat {
  const key = `${locale}|${o.utc ? 1 : 0}${o.year === false ? 0 : 1}${time ? 1 : 0}`;
  let f = dateCache.get(key);
  if (!f) {
    f = new Intl.DateTimeFormat(locale, {
      day: "numeric",
      month: "short",
      ...(o.year === false ? {} : { year: "numeric" }),
      ...(time ? { hour: "2-digit", minute: "2-digit" } : {}),
      ...(o.utc ? { timeZone: "UTC" } : {}),
    });
    dateCache.set(key, f);
  }
  return f;
}

const validTime = (ms: number | null | undefined): ms is number => typeof ms === "number" && Number.isFinite(ms) && Number.isFinite(new Date(ms).getTime());

/** A date, or "—" for a missing or invalid time. */
export function formatDate(ms: number | null | undefined, locale = currentLocale(), o: DateOptions = {}): string {
  return validTime(ms) ? dateFormat(locale, o, false).format(new Date(ms)) : DASH;
}

/** A date and its time of day, or "—" for a missing or invalid time. */
export function formatDateTime(ms: number | null | undefined, locale = currentLocale(), o: DateOptions = {}): string {
  return validTime(ms) ? dateFormat(locale, o, true).format(new Date(ms)) : DASH;
}

/** A UTC calendar day given as year-month-day ("2026-09-27"), as the page writes dates; any other text as it stands. */
export function formatDay(day: string, locale = currentLocale(), o: Omit<DateOptions, "utc"> = {}): string {
  if (!/^\d{4}-\d{2}-\d{2}$/.test(day)) return day;
  const ms = Date.parse(`${day}T00:00:00Z`);
  return Number.isFinite(ms) ? formatDate(ms, locale, { ...o, utc: true }) : day;
}
