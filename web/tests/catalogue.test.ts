// Every language holds every English key with the same placeholders, and every
// key the code names exists in English.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { LANGUAGES } from "../src/i18n/languages";
import { fromWeb } from "./paths";

type Tree = { [k: string]: string | Tree };

function flat(tree: Tree, prefix = ""): Map<string, string> {
  const out = new Map<string, string>();
  for (const [k, v] of Object.entries(tree)) {
    if (typeof v === "string") out.set(prefix + k, v);
    else for (const [kk, vv] of flat(v, `${prefix}${k}.`)) out.set(kk, vv);
  }
  return out;
}

const catalogue = (code: string) => flat(JSON.parse(readFileSync(fromWeb(`src/i18n/locales/${code}.json`), "utf8")) as Tree);
const en = catalogue("en");
const placeholders = (s: string) => [...s.matchAll(/\{\{\s*(\w+)\s*\}\}/g)].map((m) => m[1]).sort();

// Keys of texts that belong to pages still to come: the code names them (the
// testnet exemptions, the strategy error translator) before their texts exist.
const LATER = [/^bots\.(live\.target|position\.|sizing\.|skipReasons\.)/, /^byt\./, /^pnl\.fundingMissingTip$/, /^preflight\./, /^strategy\.(notes|errors)\./, /^venues\./];

describe("catalogue", () => {
  for (const { code } of LANGUAGES.filter((l) => l.code !== "en")) {
    it(`${code} holds every English key`, () => {
      const other = catalogue(code);
      const missing = [...en.keys()].filter((k) => !other.has(k));
      expect(missing, `keys present in English and missing in ${code}`).toEqual([]);
    });

    it(`${code} keeps the placeholders and adds no key of its own`, () => {
      const other = catalogue(code);
      const wrong = [...other].filter(([k, v]) => !en.has(k) || placeholders(v).join() !== placeholders(en.get(k)!).join()).map(([k]) => k);
      expect(wrong).toEqual([]);
    });
  }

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
    const missing = [...named].filter((k) => !en.has(k) && !isBranch(k) && !LATER.some((r) => r.test(k)));
    expect(missing.sort()).toEqual([]);
  });
});
