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

export function localeFor(code: string): string {
  return LANGUAGES.find((l) => l.code === code)?.locale ?? "en-US";
}

/** The picker's current entry: exact code, else the first whose code the language starts with, else English. */
export function currentLanguage(inUse: string | undefined): Language {
  const lng = inUse ?? "";
  return LANGUAGES.find((l) => l.code === lng) ?? LANGUAGES.find((l) => lng.startsWith(l.code)) ?? LANGUAGES[0];
}
