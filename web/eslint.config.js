// The page's lint: the floors of the page, and the layout its code keeps.
//
// Floors, lowest first: the bridge and plain helpers (bridge, lib, i18n,
// shell, router), the shared UI (ui), the shared data stores
// (data), the screens (features/<name>), and the app that composes them.
// A floor imports its own and the ones below it. A feature takes from
// another feature only what that feature's index.ts offers.
import tsParser from "@typescript-eslint/parser";
import stylistic from "@stylistic/eslint-plugin";
import boundaries from "eslint-plugin-boundaries";

const below = { base: ["base"], ui: ["base", "ui"], data: ["base", "data"] };

// The layout the page's code already keeps. Line length, indentation and
// where a long expression breaks are left to the writer.
const layout = {
  "arrow-parens": [2, "always"],
  "arrow-spacing": 2,
  "block-spacing": 2,
  "brace-style": [2, "1tbs", { allowSingleLine: true }],
  // A .tsx file needs the comma in `<T,>`.
  "comma-dangle": [2, { arrays: "always-multiline", objects: "always-multiline", imports: "always-multiline", exports: "always-multiline", functions: "always-multiline", enums: "always-multiline", tuples: "always-multiline", generics: "ignore" }],
  "comma-spacing": 2,
  "computed-property-spacing": 2,
  "dot-location": [2, "property"],
  "eol-last": 2,
  "function-call-spacing": 2,
  "jsx-curly-brace-presence": 2,
  "jsx-curly-spacing": 2,
  "jsx-equals-spacing": 2,
  "jsx-indent-props": [2, 2],
  "jsx-quotes": [2, "prefer-double"],
  "jsx-self-closing-comp": 2,
  "jsx-tag-spacing": 2,
  "key-spacing": 2,
  "keyword-spacing": 2,
  "linebreak-style": 2,
  "member-delimiter-style": 2,
  "new-parens": 2,
  "no-extra-semi": 2,
  "no-mixed-spaces-and-tabs": 2,
  "no-multi-spaces": 2,
  "no-multiple-empty-lines": [2, { max: 1, maxEOF: 0, maxBOF: 0 }],
  "no-tabs": 2,
  "no-trailing-spaces": 2,
  "padded-blocks": [2, "never"],
  quotes: [2, "double", { avoidEscape: true, allowTemplateLiterals: "always" }],
  "rest-spread-spacing": 2,
  semi: [2, "always"],
  "semi-spacing": 2,
  "space-before-blocks": 2,
  "space-before-function-paren": [2, { anonymous: "always", named: "never", asyncArrow: "always" }],
  "space-in-parens": 2,
  "space-infix-ops": 2,
  "spaced-comment": [2, "always", { markers: ["/"] }],
  "switch-colon-spacing": 2,
  "template-curly-spacing": 2,
  "type-annotation-spacing": 2,
};

export default [
  { ignores: ["dist/**", "node_modules/**", "src/**/*.gen.ts"] },
  {
    files: ["**/*.{js,mjs,ts,tsx}"],
    languageOptions: { parser: tsParser, parserOptions: { ecmaFeatures: { jsx: true } } },
    plugins: { "@stylistic": stylistic },
    rules: Object.fromEntries(Object.entries(layout).map(([rule, how]) => [`@stylistic/${rule}`, how])),
  },
  {
    files: ["src/**/*.{ts,tsx}"],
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
