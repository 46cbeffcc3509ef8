export interface Language {
  code: string;
  name: string;
  locale: string;
}

// Order is the order of the language picker.
export const LANGUAGES: readonly Language[] = [
  { code: "en", name: "English", locale: "en-US" },
  { code: "tr", name: "Türkçe", locale: "tr-TR" },
  { code: "hi", name: "हिन्दी", locale: "hi-IN" },
  { code: "vi", name: "Tiếng Việt", locale: "vi-VN" },
  { code: "id", name: "Bahasa Indonesia", locale: "id-ID" },
  { code: "ru", name: "Русский", locale: "ru-RU" },
  { code: "pt-BR", name: "Português (Brasil)", locale: "pt-BR" },
  { code: "es", name: "Español", locale: "es-ES" },
  { code: "de", name: "Deutsch", locale: "de-DE" },
];

// "pt" is accepted so that any Portuguese reaches the Brazilian catalogue.
export const SUPPORTED_CODES: readonly string[] = [...LANGUAGES.map((l) => l.code), "pt"];

/**
 * The language a tag names, as the system or the browser may write it: with
 * a region or a script ("de-DE", "zh-Hans-CN"), with an underscore, an
 * encoding or a modifier ("de_DE.UTF-8@euro"), in any case. A regional form
 * is its base language (Austrian German is German; any Portuguese is
 * Brazilian); a language the page does not have is null.
 */
export function languageOf(tag: string | null | undefined): Language | null {
  const clean = (tag ?? "").trim().split(/[.@]/)[0].replace(/_/g, "-").toLowerCase();
  if (!clean) return null;
  const exact = LANGUAGES.find((l) => l.code.toLowerCase() === clean);
  if (exact) return exact;
  const base = clean.split("-")[0];
  return LANGUAGES.find((l) => l.code.split("-")[0].toLowerCase() === base) ?? null;
}

/** The formatting locale of a language tag in any form; "en-US" for a language the page does not have. */
export function localeFor(code: string | null | undefined): string {
  return languageOf(code)?.locale ?? "en-US";
}

/** The picker's current entry: exact code, else the first whose code the language starts with, else English. */
export function currentLanguage(inUse: string | undefined): Language {
  const lng = inUse ?? "";
  return LANGUAGES.find((l) => l.code === lng) ?? LANGUAGES.find((l) => lng.startsWith(l.code)) ?? LANGUAGES[0];
}
