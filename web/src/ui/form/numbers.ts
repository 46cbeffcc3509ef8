// Numbers as the user types and reads them in their language: the group
// separator is the one the language puts into 1,000,000, the decimal point
// the other of "." and ",".
import { currentLocale } from "../../i18n";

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

/** The typed text as a number, or null when it is none. */
export function parseLocaleNumber(text: string, locale: string = currentLocale()): number | null {
  const s = text.replace(/\s/g, "");
  if (s === "") return null;
  const group = groupSeparator(locale);
  const point = decimalSeparator(locale);
  const read = (intPart: string, frac: string) => {
    const v = Number(`${intPart || "0"}.${frac || "0"}`);
    return Number.isFinite(v) ? v : null;
  };
  // Grouping may only be whitespace (removed above): then there is nothing to read as a group.
  if (group.trim() !== "") {
    const g = escape(group);
    const p = escape(point);
    const grouped = new RegExp(`^([1-9]\\d{0,2}(?:${g}\\d{3})*)(?:${p}(\\d*))?$`).exec(s);
    if (grouped) return read(grouped[1].split(group).join(""), grouped[2] ?? "");
    if (s.includes(group)) {
      const at = s.indexOf(point);
      const intTyped = at < 0 ? s : s.slice(0, at);
      const frac = at < 0 ? "" : s.slice(at + 1);
      const digits = intTyped.split(group).join("");
      if (/^\d*$/.test(frac) && printsBack(digits, intTyped, locale)) return read(digits, frac);
    }
  }
  const plain = /^(\d*)(?:[.,](\d*))?$/.exec(s);
  if (plain && /\d/.test(s)) return read(plain[1], plain[2] ?? "");
  return null;
}

/** A value as a plain decimal for an input: no grouping, no exponent, the language's point. */
export function formatPlainNumber(value: number, locale: string = currentLocale()): string {
  if (!Number.isFinite(value)) return "";
  let s = String(value);
  if (/e/i.test(s)) s = value.toLocaleString("en-US", { useGrouping: false, maximumFractionDigits: 20 });
  return groupSeparator(locale) === "," ? s : s.replace(".", ",");
}
