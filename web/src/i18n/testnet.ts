// In a testnet build, texts that speak of real money or real orders must say
// "testnet" instead. Only the English rule list exists so far; other languages
// pass through unchanged.

// Keys whose wording is deliberately about the real network, even on testnet.
const EXEMPT_KEYS = new Set([
  "app.sandboxTooltip",
  "bots.live.targetProduction",
  "bots.live.targetVenue",
  "bots.live.targetVenueSandbox",
  "preflight.codes.testnet",
  "bots.skipReasons.liveBotMapped",
  "strategy.notes.liveBuildRequired",
  "venues.tip.orders",
  "bots.sizing.cappedNote",
  "bots.position.riskCappedTooltip",
  "bots.position.stopAtBreakevenTooltip",
  "pnl.fundingMissingTip",
  "byt.text.farm_paper_simulated_v1",
  "terms.risk",
  "byt.about.simulations",
  "venues.note",
]);

type Rule = (text: string) => string;

function caseLike(match: string, word: string): string {
  if (match === match.toUpperCase()) return word.toUpperCase();
  if (match[0] === match[0].toUpperCase()) return word[0].toUpperCase() + word.slice(1);
  return word;
}

const EN_REAL =
  /\b(real|Real|REAL)(?=[ -](?:money|orders?|positions?|accounts?|exchange|fills?|trades?|trading|entry|entries|qty|price|reduce-only|vs)\b)/g;

const RULES: Record<string, Rule[]> = {
  en: [(s) => s.replace(EN_REAL, (m) => caseLike(m, "testnet")), (s) => s.split("(real)").join("(testnet)")],
};

let testnet = false;

export function setTestnetWording(): void {
  testnet = true;
}

export function testnetWordingOn(): boolean {
  return testnet;
}

function baseKey(key: string): string {
  const colon = key.indexOf(":");
  return colon >= 0 ? key.slice(colon + 1) : key;
}

export function isExempt(keys: string | readonly string[]): boolean {
  const list = typeof keys === "string" ? [keys] : keys;
  return list.some((k) => EXEMPT_KEYS.has(baseKey(k)));
}

function rulesFor(lng: string): Rule[] {
  return RULES[lng] ?? RULES[lng.split("-")[0]] ?? RULES.en;
}

export function rewriteForTestnet(text: string, lng: string): string {
  return rulesFor(lng).reduce((acc, rule) => rule(acc), text);
}

export const testnetPostProcessor = {
  type: "postProcessor" as const,
  name: "testnet",
  process(value: string, key: string | string[], options: { lng?: string }, translator: { language?: string }): string {
    if (!testnet || typeof value !== "string" || isExempt(key)) return value;
    return rewriteForTestnet(value, options?.lng ?? translator?.language ?? "en");
  },
};
