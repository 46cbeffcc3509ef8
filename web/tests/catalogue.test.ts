// Every language holds every English key with the same placeholders, and every
// key the code names exists in English.
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { joinCatalogues, type Tree } from "../src/i18n/join";
import { LANGUAGES } from "../src/i18n/languages";
import { fromWeb } from "./paths";

function flat(tree: Tree, prefix = ""): Map<string, string> {
  const out = new Map<string, string>();
  for (const [k, v] of Object.entries(tree)) {
    if (typeof v === "string") out.set(prefix + k, v);
    else for (const [kk, vv] of flat(v, `${prefix}${k}.`)) out.set(kk, vv);
  }
  return out;
}

const read = (path: string) => JSON.parse(readFileSync(path, "utf8")) as Tree;

// A language's common file and the page files of its folder, as the page joins them.
function catalogueFiles(code: string): Tree[] {
  const dir = fromWeb(`src/i18n/locales/${code}`);
  const own = existsSync(dir) ? readdirSync(dir).filter((n) => n.endsWith(".json")).sort() : [];
  return [read(fromWeb(`src/i18n/locales/${code}.json`)), ...own.map((n) => read(join(dir, n)))];
}

const catalogue = (code: string) => flat(joinCatalogues(catalogueFiles(code)));
const en = catalogue("en");
const placeholders = (s: string) => [...s.matchAll(/\{\{\s*(\w+)\s*\}\}/g)].map((m) => m[1]).sort();

// A text that takes a count is a plural key: one text per form the
// language's plural rules name ("positions_one", "positions_other"; Russian
// adds "_few" and "_many"). English names every such key with "_one" and
// "_other"; a key that merely ends in "_other" ("reaction_other") is none.
const PLURAL = /^(.*)_(zero|one|two|few|many|other)$/;
const pluralBases = new Set([...en.keys()].filter((k) => k.endsWith("_one") && en.has(`${k.slice(0, -4)}_other`)).map((k) => k.slice(0, -4)));
const pluralBaseOf = (key: string): string | null => {
  const m = PLURAL.exec(key);
  return m && pluralBases.has(m[1]) ? m[1] : null;
};
const formsNeeded = (locale: string) => [...new Intl.PluralRules(locale).resolvedOptions().pluralCategories].sort();

// Keys of texts that belong to pages still to come: the code names them (the
// testnet exemptions, the strategy error translator) before their texts exist.
const LATER = [/^bots\.(live\.target|position\.|sizing\.|skipReasons\.)/, /^pnl\.fundingMissingTip$/, /^strategy\.(notes|errors)\./, /^venues\./];

// English words a translation kept by mistake, per language (loanwords the
// language does use, such as "Live" or "Grid", are not listed).
const ENGLISH_LEFT: Record<string, RegExp[]> = {
  de: [/\bpaper\b/i, /\bLevels\b/],
  tr: [/\bpaper\b/i, /\bstop-out\b/i, /\bLong \/ short\b/],
  ru: [/\bpaper\b/i],
  vi: [/\bpaper\b/i],
  es: [/\bpaper\b/i],
  "pt-BR": [/\bpaper\b/i],
};

// A term a language writes one way only, by the other ways it was written.
const ONE_FORM: Record<string, RegExp[]> = {
  de: [/\bG\/V\b/, /\bGuV\b/, /\boffener G&V\b/i, /Systembereich/],
};

describe("translations", () => {
  it.each(Object.entries(ONE_FORM))("%s writes each term one way", (code, others) => {
    const left = [...catalogue(code)].filter(([, v]) => others.some((w) => w.test(v))).map(([k, v]) => `${k}: ${v}`);
    expect(left).toEqual([]);
  });

  it.each(Object.entries(ENGLISH_LEFT))("%s keeps no English word in its texts", (code, words) => {
    const left = [...catalogue(code)].filter(([, v]) => words.some((w) => w.test(v))).map(([k, v]) => `${k}: ${v}`);
    expect(left).toEqual([]);
  });

  // The new bot's form shows the mode switch above its texts: they call
  // paper trading by the switch's word for it.
  it.each(LANGUAGES.map((l) => l.code))("%s names the paper mode in the strategy form as its switch does", (code) => {
    const texts = catalogue(code);
    const word = texts.get("liveMode.switch.paper")!;
    const form = flat(read(fromWeb(`src/i18n/locales/${code}/strategyForm.json`)));
    const wrong = [...form].filter(([, v]) => word !== "Paper" && /\bpaper\b/i.test(v)).map(([k, v]) => `${k}: ${v}`);
    if (!texts.get("strategyForm.mode.paper")!.startsWith(`${word}:`)) wrong.push(`strategyForm.mode.paper does not begin with "${word}:"`);
    expect(wrong).toEqual([]);
  });

  // Russian takes the "one" form for 21, 31, 101 as well as for 1: such a
  // text neither goes on about one thing ("; она идёт") nor puts a singular
  // word before the count ("последнюю {{count}}").
  it("Russian one forms read right for 21 as for 1", () => {
    const single = /[;:,]\s*(он|она|оно)(?!\p{L})|(?<!\p{L})(перв|последн)(ый|ая|ое|ую|ой|ий|яя|ее|юю|ей|его|ого)\s+\{\{count\}\}/iu;
    const wrong = [...catalogue("ru")].filter(([k, v]) => k.endsWith("_one") && pluralBaseOf(k) !== null && single.test(v)).map(([k, v]) => `${k}: ${v}`);
    expect(wrong).toEqual([]);
  });
});

// The names of each system, its machines and its places, in the page's
// languages. A text naming one belongs in that system's form of its key:
// "_mac" on macOS, "_linux" on Linux, the plain key on Windows (the plain
// key is what any system without its own form shows, so one that names a
// system has both other forms beside it).
const SYSTEM_NAMES: Record<"mac" | "windows" | "linux", RegExp> = {
  mac: /\bmacOS\b|\bMac\b|\bFinder\b|menu bar|Menüleiste|menü çubu|barra de menús|barra de menus|строк[аеиу] меню|thanh menu|bilah menu|मेन्यू बार|मेनू बार|Notification Cent|Mitteilungszentrale|Always Allow|Immer erlauben/,
  windows: /\bWindows\b|\bExplorer\b|Credential Manager|Anmeldeinformationsverwaltung/,
  linux: /\bLinux\b|Secret Service|\bGNOME\b|\bKDE\b/,
};
const formOf = (key: string): keyof typeof SYSTEM_NAMES => (key.endsWith("_mac") ? "mac" : key.endsWith("_linux") ? "linux" : "windows");

describe("texts that name a system", () => {
  it.each(LANGUAGES.map((l) => l.code))("%s names each system only in that system's form of a key", (code) => {
    const texts = catalogue(code);
    const wrong: string[] = [];
    for (const [key, text] of texts) {
      const named = (Object.keys(SYSTEM_NAMES) as (keyof typeof SYSTEM_NAMES)[]).filter((s) => SYSTEM_NAMES[s].test(text));
      if (named.length === 0) continue;
      const form = formOf(key);
      for (const s of named) if (s !== form) wrong.push(`${key} (the ${form} form) names ${s}: ${text}`);
      if (form === "windows" && !(texts.has(`${key}_mac`) && texts.has(`${key}_linux`))) wrong.push(`${key} names a system but has no ${texts.has(`${key}_mac`) ? "" : "_mac "}${texts.has(`${key}_linux`) ? "" : "_linux "}form`);
    }
    expect(wrong).toEqual([]);
  });
});

describe("catalogue", () => {
  it.each(LANGUAGES.map((l) => l.code))("%s gives no key in two files", (code) => {
    const duplicates: string[] = [];
    joinCatalogues(catalogueFiles(code), duplicates);
    expect(duplicates).toEqual([]);
  });

  it("joins page files into the common catalogue", () => {
    const duplicates: string[] = [];
    const joined = joinCatalogues([{ a: { b: "1" }, c: "2" }, { a: { d: "3" } }, { a: { b: "x" }, c: { e: "y" } }], duplicates);
    expect(joined).toEqual({ a: { b: "1", d: "3" }, c: "2" });
    expect(duplicates).toEqual(["a.b", "c"]);
  });

  for (const { code } of LANGUAGES.filter((l) => l.code !== "en")) {
    it(`${code} holds every English key`, () => {
      const other = catalogue(code);
      // A counted text's forms are the language's own (below).
      const missing = [...en.keys()].filter((k) => !other.has(k) && pluralBaseOf(k) === null);
      expect(missing, `keys present in English and missing in ${code}`).toEqual([]);
    });

    it(`${code} keeps the placeholders and adds no key of its own`, () => {
      const other = catalogue(code);
      const englishOf = (k: string) => {
        const base = pluralBaseOf(k);
        return base === null ? en.get(k) : en.get(`${base}_other`);
      };
      const wrong = [...other].filter(([k, v]) => englishOf(k) === undefined || placeholders(v).join() !== placeholders(englishOf(k)!).join()).map(([k]) => k);
      expect(wrong).toEqual([]);
    });
  }

  // Every text with a count in it, in every language, has each form the
  // language's plural rules need, each giving the count.
  it.each(LANGUAGES.map((l) => [l.code, l.locale]))("%s gives every counted text each form its plural rules need", (code, locale) => {
    const texts = catalogue(code);
    const wrong: string[] = [];
    for (const base of pluralBases) {
      const forms = [...texts.keys()].filter((k) => PLURAL.exec(k)?.[1] === base).map((k) => PLURAL.exec(k)![2]).sort();
      if (forms.join() !== formsNeeded(locale).join()) wrong.push(`${base}: ${forms.join(",")} (needs ${formsNeeded(locale).join(",")})`);
      if (texts.has(base)) wrong.push(`${base}: a text without forms beside them`);
      for (const f of forms) if (!texts.get(`${base}_${f}`)!.includes("{{count}}")) wrong.push(`${base}_${f}: no {{count}}`);
    }
    for (const [k, v] of texts) if (v.includes("{{count}}") && pluralBaseOf(k) === null) wrong.push(`${k}: takes a count but has no plural forms`);
    expect(wrong).toEqual([]);
  });

  // A number put before the kind of word the counted texts count ("{{n}} days")
  // is a count too: it belongs in a counted text.
  it("no English text counts a thing outside a counted text", () => {
    const nouns = new Set<string>();
    for (const [k, v] of en) if (k.endsWith("_other")) for (const m of v.matchAll(/\{\{count\}\} (?:[a-z0-9-]+ ){0,2}?([a-z]+s)\b/g)) nouns.add(m[1]);
    // Placeholders that name a thing, never a number.
    const names = new Set(["id", "name", "symbol", "exchange", "bot", "label", "kind", "reason", "detail", "version", "market"]);
    const counted = new RegExp(`\\{\\{(\\w+)\\}\\} (?:[A-Za-z0-9-]+ ){0,2}?(?:${[...nouns].join("|")})\\b`, "g");
    const wrong = [...en].filter(([k, v]) => pluralBaseOf(k) === null && [...v.matchAll(counted)].some((m) => !names.has(m[1]))).map(([k, v]) => `${k}: ${v}`);
    expect(nouns.size).toBeGreaterThan(10);
    expect(wrong).toEqual([]);
  });

  it("every key the code names exists in English", () => {
    const namespaces = new Set([...en.keys()].map((k) => k.split(".")[0]));
    const files = (dir: string): string[] =>
      readdirSync(dir).flatMap((n) => {
        const p = join(dir, n);
        return statSync(p).isDirectory() ? files(p) : /\.tsx?$/.test(n) && !n.includes(".gen.") ? [p] : [];
      });
    const named = new Set<string>();
    for (const f of files(fromWeb("src"))) {
      for (const m of readFileSync(f, "utf8").matchAll(/["'`]([a-zA-Z]+(?:\.[a-zA-Z0-9_]+)+)["'`]/g)) {
        if (namespaces.has(m[1].split(".")[0])) named.add(m[1]);
      }
    }
    const isBranch = (k: string) => [...en.keys()].some((x) => x.startsWith(`${k}.`));
    const missing = [...named].filter((k) => !en.has(k) && !pluralBases.has(k) && !isBranch(k) && !LATER.some((r) => r.test(k)));
    expect(missing.sort()).toEqual([]);
  });
});
