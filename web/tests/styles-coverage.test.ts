// Every class name the components give an element has a rule in the style
// sheets the page ships, so no piece renders unstyled.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { fromWeb } from "./paths";

const walk = (dir: string, keep: (name: string) => boolean): string[] =>
  readdirSync(dir).flatMap((n) => {
    const p = join(dir, n);
    return statSync(p).isDirectory() ? walk(p, keep) : keep(n) ? [p] : [];
  });

/** The expression after `className=` or `className:`: a quoted string or a braced expression. */
function classExpressions(source: string): string[] {
  const out: string[] = [];
  const re = /className\s*[=:]\s*/g;
  for (let m = re.exec(source); m; m = re.exec(source)) {
    let i = m.index + m[0].length;
    const open = source[i];
    if (open === '"' || open === "'" || open === "`") {
      const end = source.indexOf(open, i + 1);
      out.push(source.slice(i, end + 1));
      continue;
    }
    if (open !== "{" && open !== "(") continue;
    const close = open === "{" ? "}" : ")";
    let depth = 0;
    const start = i;
    for (; i < source.length; i++) {
      if (source[i] === open) depth++;
      else if (source[i] === close && --depth === 0) break;
    }
    out.push(source.slice(start, i + 1));
  }
  for (const c of source.matchAll(/classList\.(?:add|toggle)\(([^)]*)\)/g)) out.push(c[1]);
  return out;
}

/** Whole class names in an expression's string parts; a name that runs into `${` is built at run time. */
export function classNames(expression: string): string[] {
  const names = new Set<string>();
  for (const lit of expression.matchAll(/"([^"]*)"|'([^']*)'|`([^`]*)`/g)) {
    const text = lit[1] ?? lit[2] ?? lit[3] ?? "";
    for (const m of text.matchAll(/(?:^|[\s}])(oe-[A-Za-z0-9_-]+)(\$\{)?/g)) {
      if (m[2] || /[-_]$/.test(m[1])) continue;
      names.add(m[1]);
    }
  }
  return [...names];
}

const sources = walk(fromWeb("src"), (n) => /\.tsx?$/.test(n) && !n.includes(".gen."));
const sheets = [
  ...walk(fromWeb("src"), (n) => n.endsWith(".css")).map((p) => readFileSync(p, "utf8")),
  ...[...readFileSync(fromWeb("index.html"), "utf8").matchAll(/<style[^>]*>([\s\S]*?)<\/style>/g)].map((m) => m[1]),
].join("\n");

const hasRule = (name: string) => new RegExp(`\\.${name.replace(/[-_]/g, (c) => `\\${c}`)}(?![A-Za-z0-9_-])`).test(sheets);

describe("style coverage", () => {
  it("reads class names from the ways components write them", () => {
    expect(classNames('"oe-a oe-b--x"')).toEqual(["oe-a", "oe-b--x"]);
    expect(classNames("{`oe-btn oe-btn--${variant}${className ? ` ${className}` : \"\"}`}")).toEqual(["oe-btn"]);
    expect(classNames('{open ? "oe-x__y" : undefined}')).toEqual(["oe-x__y"]);
  });

  it("every class a component uses has a rule", () => {
    const missing = new Map<string, string>();
    for (const file of sources) {
      for (const expr of classExpressions(readFileSync(file, "utf8")))
        for (const name of classNames(expr)) if (!hasRule(name) && !missing.has(name)) missing.set(name, file.replace(/^.*\/src\//, "src/"));
    }
    expect([...missing].map(([n, f]) => `${n} (${f})`).sort()).toEqual([]);
  });
});

describe("type faces", () => {
  /** The declarations of every rule whose selector names the class. */
  const declarationsOf = (name: string): string[] =>
    [...sheets.replace(/\/\*[\s\S]*?\*\//g, "").matchAll(/([^{}]+)\{([^{}]*)\}/g)]
      .filter((m) => new RegExp(`\\.${name}(?![A-Za-z0-9_-])`).test(m[1]))
      .map((m) => m[2]);

  // Sentences a user reads are set in the text face; the monospace face is for codes and numbers in columns.
  it.each(["oe-empty__detail", "oe-empty__title"])("%s is set in the text face", (name) => {
    expect(declarationsOf(name).join(";")).not.toMatch(/font-family\s*:[^;]*mono/);
  });
});
