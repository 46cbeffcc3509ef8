// Imports flow one way: shared code (bridge, ui, i18n, shell glue, router,
// formats) → features → the app. A feature may use another feature, but never
// in a circle.
import { readFileSync, readdirSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { fromWeb } from "./paths";

const SRC = fromWeb("src");

function files(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) return files(p);
    return /\.(ts|tsx)$/.test(name) ? [p] : [];
  });
}

const IMPORT = /(?:^|[^.\w])(?:import|export)\s[^'"]*?from\s*["']([^"']+)["']|import\(\s*["']([^"']+)["']\s*\)|^\s*import\s*["']([^"']+)["']/gm;

function importsOf(file: string): string[] {
  const text = readFileSync(file, "utf8");
  const out: string[] = [];
  for (const m of text.matchAll(IMPORT)) {
    const spec = m[1] ?? m[2] ?? m[3];
    if (spec?.startsWith(".")) out.push(resolve(dirname(file), spec));
  }
  return out;
}

type Layer = { kind: "shared" } | { kind: "feature"; name: string } | { kind: "app" };

function layerOf(path: string): Layer {
  const parts = relative(SRC, path).split(/[\\/]/);
  if (parts[0] === "app") return { kind: "app" };
  if (parts[0] === "features") return { kind: "feature", name: parts[1] };
  return { kind: "shared" };
}

const RANK = { shared: 0, feature: 1, app: 2 } as const;

describe("import direction", () => {
  const edges = files(SRC).flatMap((from) => importsOf(from).map((to) => ({ from, to })));

  it("finds the imports it checks", () => {
    expect(edges.length).toBeGreaterThan(20);
  });

  it("no import climbs from shared code to features or the app, or from a feature to the app", () => {
    const wrong = edges
      .filter(({ from, to }) => RANK[layerOf(to).kind] > RANK[layerOf(from).kind])
      .map(({ from, to }) => `${relative(SRC, from)} → ${relative(SRC, to)}`);
    expect(wrong).toEqual([]);
  });

  it("features do not import each other in a circle", () => {
    const graph = new Map<string, Set<string>>();
    for (const { from, to } of edges) {
      const a = layerOf(from);
      const b = layerOf(to);
      if (a.kind === "feature" && b.kind === "feature" && a.name !== b.name) {
        if (!graph.has(a.name)) graph.set(a.name, new Set());
        graph.get(a.name)!.add(b.name);
      }
    }
    const cycles: string[] = [];
    const visit = (node: string, path: string[]) => {
      if (path.includes(node)) {
        cycles.push([...path.slice(path.indexOf(node)), node].join(" → "));
        return;
      }
      for (const next of graph.get(node) ?? []) visit(next, [...path, node]);
    };
    for (const node of graph.keys()) visit(node, []);
    expect(cycles).toEqual([]);
  });
});
