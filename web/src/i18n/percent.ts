// Percentages in the language's number format: where the percent sign goes
// and the space beside it ("12.5%", "12,5 %", "%12,5"), for the numbers the
// pages format and for the catalogue's own texts, so that one page never
// writes a percentage two ways.
import { localeFor } from "./languages";

const DASH = "—";
const affixes = new Map<string, { prefix: string; suffix: string }>();

/** The text before and after the digits of a percentage in the locale. */
function percentAffixes(locale: string): { prefix: string; suffix: string } {
  let a = affixes.get(locale);
  if (!a) {
    const parts = new Intl.NumberFormat(locale, { style: "percent" }).formatToParts(0.05);
    const first = parts.findIndex((p) => p.type === "integer");
    const last = parts.length - 1 - [...parts].reverse().findIndex((p) => p.type === "integer" || p.type === "fraction");
    const text = (ps: Intl.NumberFormatPart[]) =>
      ps
        .filter((p) => p.type === "percentSign" || p.type === "literal")
        .map((p) => p.value)
        .join("");
    a = { prefix: text(parts.slice(0, first)), suffix: text(parts.slice(last + 1)) };
    affixes.set(locale, a);
  }
  return a;
}

/**
 * A number already written in the language, as a percentage in the
 * language's number format. A sign stays in front; "—" stays "—".
 */
export function withPercent(numberText: string, locale: string): string {
  if (numberText === DASH) return DASH;
  const { prefix, suffix } = percentAffixes(locale);
  const sign = /^[+\-\u2212]/.test(numberText) ? numberText[0] : "";
  return `${sign}${prefix}${numberText.slice(sign.length)}${suffix}`;
}

// A number as the languages write it: digits, with a group or decimal mark between digits.
const NUMBER = "\\d(?:[.,\\u00a0\\u202f]?\\d)*";
const SPACE = "[ \\u00a0\\u202f]?";
const PERCENT = new RegExp(`(${NUMBER})${SPACE}%|%${SPACE}(${NUMBER})`, "g");

/** Every number beside a percent sign in a text, rewritten in the locale's percentage format. */
export function localizePercents(text: string, locale: string): string {
  return text.replace(PERCENT, (_m, after: string | undefined, before: string | undefined) => withPercent(after ?? before ?? "", locale));
}

// English texts stand as written: they are the wording the other languages translate.
export const percentPostProcessor = {
  type: "postProcessor" as const,
  name: "percent",
  process(value: string, _key: string | string[], options: { lng?: string }, translator: { language?: string }): string {
    const locale = localeFor(options?.lng ?? translator?.language);
    if (typeof value !== "string" || !value.includes("%") || locale === "en-US") return value;
    return localizePercents(value, locale);
  },
};
