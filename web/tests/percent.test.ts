// Percentages in the language's number format: the pages' own numbers and
// the catalogue's texts write one percentage one way on every page.
import { beforeAll, describe, expect, it } from "vitest";
import { changeLanguage, i18n, initCatalogue } from "../src/i18n";
import { LANGUAGES } from "../src/i18n/languages";
import { localizePercents } from "../src/i18n/percent";
import { formatPercent, formatPnl, formatSignedPercent } from "../src/lib/format";

const NBSP = "\u00a0";

describe("numbers the pages format", () => {
  it.each<[string, string, string, string]>([
    ["en-US", "20.00%", "+12.5%", "-3.00%"],
    ["de-DE", `20,00${NBSP}%`, `+12,5${NBSP}%`, `-3,00${NBSP}%`],
    ["tr-TR", "%20,00", "+%12,5", "-%3,00"],
    ["ru-RU", `20,00${NBSP}%`, `+12,5${NBSP}%`, `-3,00${NBSP}%`],
    ["pt-BR", "20,00%", "+12,5%", "-3,00%"],
  ])("%s", (locale, plain, signed, pnl) => {
    expect(formatPercent(20, 2, locale)).toBe(plain);
    expect(formatSignedPercent(12.5, 1, locale)).toBe(signed);
    expect(formatPnl(-3, 2, "percent", locale).text.replace("\u2212", "-")).toBe(pnl);
  });
});

describe("texts", () => {
  it.each<[string, string, string]>([
    ["tr-TR", "20% altında, teminatın %25'i", "%20 altında, teminatın %25'i"],
    ["tr-TR", "en fazla 10 %", "en fazla %10"],
    ["de-DE", "bis 10% oder 0,5 %", `bis 10${NBSP}% oder 0,5${NBSP}%`],
    ["tr-TR", "-%2 günlük durdurma, 1.234,5%", "-%2 günlük durdurma, %1.234,5"],
    ["tr-TR", "Pozisyon %", "Pozisyon %"],
  ])("%s: %s", (locale, text, want) => {
    expect(localizePercents(text, locale)).toBe(want);
  });

  beforeAll(async () => {
    window.localStorage.setItem("ovald-fenu-lang", "en");
    await initCatalogue();
  });

  // Every text of every language, with numbers for its placeholders: no percentage in another form.
  it.each(LANGUAGES.filter((l) => l.code !== "en").map((l) => [l.code, l.locale] as const))("%s writes every percentage one way", async (code, locale) => {
    await changeLanguage(code);
    try {
      const bundle = i18n.getResourceBundle(code, "translation") as Record<string, unknown>;
      const keys: string[] = [];
      const walk = (node: Record<string, unknown>, prefix: string) => {
        for (const [k, v] of Object.entries(node)) {
          if (typeof v === "string") keys.push(prefix + k);
          else if (v && typeof v === "object") walk(v as Record<string, unknown>, `${prefix}${k}.`);
        }
      };
      walk(bundle, "");
      // The forms the language does not use: "%12" where it writes "12 %", and "12%" or "12 %" where it writes another.
      const form = formatPercent(12, 0, locale);
      const wrong = form.startsWith("%") ? /\d[ \u00a0]?%/ : form.includes(NBSP) ? /%\d|\d ?%/ : /%\d|\d[ \u00a0]%/;
      const odd: string[] = [];
      for (const key of keys) {
        const raw = String(i18n.t(key, { lng: code, returnObjects: false }));
        const values = Object.fromEntries([...raw.matchAll(/\{\{\s*(\w+)/g)].map((m) => [m[1], "12"]));
        const text = String(i18n.t(key, { ...values, lng: code }));
        if (wrong.test(text)) odd.push(`${key}: ${text}`);
      }
      expect(odd).toEqual([]);
    } finally {
      await changeLanguage("en");
    }
  });
});
