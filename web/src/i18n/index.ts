import i18next, { type i18n as I18n } from "i18next";
import LanguageDetector from "i18next-browser-languagedetector";
import { initReactI18next } from "react-i18next";

import { joinCatalogues, type Tree } from "./join";
import { localeFor, SUPPORTED_CODES } from "./languages";
import { localizeNumbersIn, localizeNumberText, numberFormatter, shownCount } from "./numbers";
import { percentPostProcessor } from "./percent";
import { testnetPostProcessor } from "./testnet";

export const LANG_STORAGE_KEY = "ovald-fenu-lang";

// Each language is its common file ("locales/en.json") joined with the files of
// its folder ("locales/en/*.json"), where pages keep their own texts. English,
// the fallback of every language, is part of the page; any other language is
// fetched when it is first used, so the page starts without the rest.
const english = import.meta.glob<Tree>(["./locales/en.json", "./locales/en/*.json"], {
  eager: true,
  import: "default",
});
const others = import.meta.glob<Tree>(["./locales/**/*.json", "!./locales/en.json", "!./locales/en/**"], {
  import: "default",
});

/** The files of one language in their join order: the common file, then its folder's by name. */
function filesOf<T>(files: Record<string, T>, code: string): T[] {
  const own = Object.keys(files)
    .filter((f) => f.startsWith(`./locales/${code}/`))
    .sort()
    .map((f) => files[f]);
  const common = files[`./locales/${code}.json`];
  return common === undefined ? own : [common, ...own];
}

async function catalogueOf(code: string): Promise<Tree> {
  if (code === "en") return joinCatalogues(filesOf(english, "en"));
  return joinCatalogues(await Promise.all(filesOf(others, code).map((load) => load())));
}

// i18next asks for a language (and its fallbacks) before it switches to it.
const catalogues = {
  type: "backend" as const,
  init() {},
  read(code: string, _ns: string, done: (err: unknown, data: Tree | null) => void) {
    catalogueOf(code).then(
      (tree) => done(null, tree),
      (err: unknown) => done(err, null),
    );
  },
};

export const i18n: I18n = i18next.createInstance();

function storeLanguage(): void {
  const lng = i18n.resolvedLanguage;
  if (!lng) return;
  try {
    window.localStorage.setItem(LANG_STORAGE_KEY, lng);
  } catch {
    // Storage refused: the choice simply lasts for this run.
  }
}

// The stored choice, read defensively: a storage that throws must not stop the page.
const storedChoice = {
  name: "oeStored",
  lookup(): string | undefined {
    try {
      return window.localStorage.getItem(LANG_STORAGE_KEY) || undefined;
    } catch {
      return undefined;
    }
  },
};

// Screen readers and hyphenation follow the document's language.
function markDocument(): void {
  const lng = i18n.resolvedLanguage;
  if (lng && typeof document !== "undefined") document.documentElement.lang = lng;
}

let started: Promise<unknown> | null = null;

/** Loads the catalogue and picks the language: the stored choice, then the browser's. */
export function initCatalogue(): Promise<unknown> {
  if (started) return started;
  i18n.on("languageChanged", storeLanguage);
  i18n.on("languageChanged", markDocument);
  const detector = new LanguageDetector();
  detector.addDetector(storedChoice);
  started = i18n
    .use(detector)
    .use(catalogues)
    .use(initReactI18next)
    .use(testnetPostProcessor)
    .use(percentPostProcessor)
    .use(numberFormatter)
    .init({
      supportedLngs: [...SUPPORTED_CODES],
      nonExplicitSupportedLngs: true,
      fallbackLng: { pt: ["pt-BR", "en"], default: ["en"] },
      detection: {
        order: ["oeStored", "navigator"],
        caches: [],
      },
      postProcess: ["testnet", "percent"],
      interpolation: { escapeValue: false, alwaysFormat: true },
      returnNull: false,
      initAsync: false,
      react: { useSuspense: false },
    });
  // The form of a counted text follows the count as shown, not as given.
  const plurals = i18n.services.pluralResolver as { getSuffix: (code: string, count: number, options?: object) => string };
  const suffixOf = plurals.getSuffix.bind(plurals);
  plurals.getSuffix = (code, count, options) => suffixOf(code, typeof count === "number" ? shownCount(count) : count, options);
  return started;
}

export function changeLanguage(code: string): Promise<unknown> {
  return i18n.changeLanguage(code);
}

/** Applies the language in use again so that every visible text is rebuilt. */
export function reapplyLanguage(): Promise<unknown> {
  return i18n.changeLanguage(i18n.resolvedLanguage ?? i18n.language);
}

/** Whether the catalogue has a text under the key: its own, or its plural forms. */
export function hasKey(key: string): boolean {
  return i18n.exists(key) || i18n.exists(key, { count: 0 });
}

/**
 * The count a refusal's detail stands for ("8"), for the texts whose words
 * agree with it; NaN for a detail that is no number, which such a text shows
 * as "—" (the others never show a count).
 */
export function countOfDetail(detail: string): number {
  return /^-?\d+(\.\d+)?$/.test(detail.trim()) ? Number(detail) : NaN;
}

export function t(key: string, values?: Record<string, unknown>): string {
  return String(i18n.t(key, values as never));
}

/** The formatting locale of the language in use. */
export function currentLocale(): string {
  return localeFor(i18n.resolvedLanguage ?? i18n.language ?? "en");
}

/** A number the back end wrote as text ("10.00"), in the language's format; any other text unchanged. */
export function shownNumber(text: string): string {
  return localizeNumberText(text, currentLocale());
}

/** A short back-end text ("5000.00 / 5000.00 USDT") with each of its decimals in the language's format. */
export function shownNumbersIn(text: string): string {
  return localizeNumbersIn(text, currentLocale());
}
