// The page's lint: the floors of the page.
//
// Floors, lowest first: the bridge and plain helpers (bridge, lib, i18n,
// shell, router), the shared UI (ui), the shared data stores
// (data), the screens (features/<name>), and the app that composes them.
// A floor imports its own and the ones below it. A feature takes from
// another feature only what that feature's index.ts offers.
import tsParser from "@typescript-eslint/parser";
import boundaries from "eslint-plugin-boundaries";

const below = { base: ["base"], ui: ["base", "ui"], data: ["base", "data"] };

export default [
  { ignores: ["dist/**", "node_modules/**", "src/**/*.gen.ts"] },
  {
    files: ["src/**/*.{ts,tsx}"],
    languageOptions: { parser: tsParser, parserOptions: { ecmaFeatures: { jsx: true } } },
    plugins: { boundaries },
    settings: {
      "import/resolver": { node: { extensions: [".ts", ".tsx"] } },
      "boundaries/elements": [
        { type: "base", pattern: ["src/bridge", "src/lib", "src/i18n", "src/shell", "src/router"] },
        { type: "ui", pattern: "src/ui" },
        { type: "data", pattern: "src/data" },
        { type: "feature", pattern: "src/features/*", capture: ["feature"] },
        { type: "app", pattern: "src/app" },
      ],
    },
    rules: {
      "boundaries/no-unknown-files": 2,
      "boundaries/dependencies": [
        2,
        {
          default: "disallow",
          policies: [
            ...Object.entries(below).map(([from, to]) => ({
              from: { element: { type: from } },
              allow: { to: { element: { types: to } } },
            })),
            {
              from: { element: { type: "feature" } },
              allow: { to: { element: { types: ["base", "ui", "data"] } } },
            },
            {
              from: { element: { type: "feature" } },
              allow: { to: { element: { type: "feature", captured: { feature: "{{ from.element.captured.feature }}" } } } },
            },
            {
              from: { element: { type: "feature" } },
              allow: { to: { element: { type: "feature", internalPath: "index.ts" } } },
            },
            { from: { element: { type: "app" } }, allow: { to: { element: { types: ["base", "ui", "data", "feature", "app"] } } } },
          ],
        },
      ],
    },
  },
];
