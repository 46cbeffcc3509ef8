// In a testnet build, texts that speak of real money or real orders must say
// "testnet" instead, by rules of each language.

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

/** "testnet" in the case of the match: "Testnet" when capitalised, "TESTNET" when all capitals. */
function caseLike(match: string, word: string): string {
  if (match.length > 1 && match === match.toUpperCase()) return word.toUpperCase();
  if (match[0] === match[0].toUpperCase()) return word[0].toUpperCase() + word.slice(1);
  return word;
}

// No letter or combining mark directly before or after.
const B = "(?<![\\p{L}\\p{M}])";
const E = "(?![\\p{L}\\p{M}])";
const re = (src: string, flags = "gu") => new RegExp(src, flags);
const literal = (from: string, to: string): Rule => (s) => s.split(from).join(to);

const EN_NOUNS = "money|orders?|positions?|accounts?|exchange|fills?|trades?|trading|entry|entries|qty|price|reduce-only|vs";

const TR_SUFFIX: Record<string, string> = {
  yla: "sıyla",
  ya: "sına",
  nın: "sının",
  daki: "sındaki",
  dayken: "sındayken",
  dan: "sından",
  da: "sında",
  yı: "sını",
};
const TR_NOUNS = "(?:emirler|emir|emri|pozisyon|giriş|borsa|dolum|miktar|fiyat|işlem(?! geçmiş| sonuc))";

const ES_NOUNS =
  "[OoÓó]rden(?:es)?(?: de mercado)?|[Pp]osici(?:ón|ones)|[Ee]ntradas?|[Ee]jecuci(?:ón|ones)|[Cc]uenta|[Oo]peraci(?:ón|ones)|[Cc]antidad|[Pp]recio";
const PT_NOUNS =
  "[Oo]rdens?(?: a mercado)?|[Oo]rdem(?: a mercado)?|[Pp]osi(?:ção|ções)|[Ee]ntradas?|[Ee]xecu(?:ção|ções)|[Cc]onta|[Oo]pera(?:ção|ções)|Qtd\\.|[Pp]reço";
// Nukta letters come precomposed or as letter + nukta.
const HI_NOUNS = "(?:पैस|reduce-only|ऑर्डर|पो(?:ज़|ज़)िशन|एंट्री|(?:फ़|फ़)िल|मात्रा|कीमत|ट्रेड|एक्सचेंज|बनाम)";
const ID_NOUNS = "order|posisi|entri|akun exchange|fill|eksekusi|trade|reduce-only";
const VI_NOUNS = "[Ll]ệnh vào|[Ll]ệnh|[Vv]ị thế|[Tt]ài khoản sàn|[Gg]iá khớp|reduce-only|[Gg]iao dịch";
const RU_ENDING = "(?:ыми|ый|ая|ое|ые|ого|ой|ому|ую|ым|ом|ых)";
const RU_NOUNS = "(?:деньг|средств|ордер|позици|вход|исполнени|сделк|аккаунт|объём|и\\s+симул)";
const DE_NOUNS = "(?:Orders|Order|Positionen|Position|Einstiegen|Einstiege|Einstieg|Ausführungen|Ausführung|Trades|Trade|Handel|Börsenkonto|Konto|Börse|Menge|Preis)";

const RULES: Record<string, Rule[]> = {
  en: [
    (s) => s.replace(re(`${B}(real|Real|REAL)(?=[ -](?:${EN_NOUNS})${E})`), (m) => caseLike(m, "testnet")),
    literal("(real)", "(testnet)"),
  ],
  tr: [
    (s) =>
      s.replace(re(`${B}([Gg])erçek para(yla|ya|nın|dayken|daki|dan|da|yı)?(?![\\p{L}])`), (_m, g: string, suf?: string) =>
        `${g === "G" ? "T" : "t"}est para${suf ? TR_SUFFIX[suf] : "sı"}`,
      ),
    literal("(gerçek)", "(test ağı)"),
    (s) => s.replace(re(`${B}([Gg])erçek ve (?=simülasyon)`), (_m, g: string) => `${g === "G" ? "T" : "t"}est ağı ve `),
    (s) => s.replace(re(`${B}(bir|tek) gerçek (?=${TR_NOUNS})`), (_m, w: string) => `test ağındaki ${w} `),
    (s) => s.replace(/gerçek, (?=yalnızca)/g, "test ağında, "),
    (s) => s.replace(/GERÇEK (?=bir )/g, "TEST AĞINDAKİ "),
    (s) => s.replace(re(`${B}([Gg])erçek (bir )?(?=${TR_NOUNS})`), (_m, g: string, bir?: string) => `${g === "G" ? "T" : "t"}est ağındaki ${bir ?? ""}`),
  ],
  es: [
    (s) => s.replace(re(`${B}([Dd])inero real${E}`), (_m, d: string) => `${d}inero de testnet`),
    (s) => s.replace(re(`${B}(${ES_NOUNS}) (reales|real|REAL)${E}`), (_m, noun: string, r: string) => `${noun} de ${r === "REAL" ? "TESTNET" : "testnet"}`),
    (s) => s.replace(/^Real vs /, "Testnet vs "),
    literal("(real)", "(testnet)"),
  ],
  "pt-BR": [
    (s) => s.replace(re(`${B}([Dd])inheiro real${E}`), (_m, d: string) => `${d}inheiro de testnet`),
    (s) => s.replace(re(`${B}(${PT_NOUNS}) (reais|real|REAL)${E}`), (_m, noun: string, r: string) => `${noun} de ${r === "REAL" ? "TESTNET" : "testnet"}`),
    (s) => s.replace(/^Real vs /, "Testnet vs "),
    literal("(real)", "(testnet)"),
  ],
  hi: [(s) => s.replace(re(`असली(?= ${HI_NOUNS})`), "टेस्टनेट"), literal("(असली)", "(टेस्टनेट)")],
  id: [
    (s) => s.replace(re(`${B}([Uu])ang (?:nyata|sungguhan|asli)${E}`), (_m, u: string) => `${u}ang testnet`),
    (s) => s.replace(re(`${B}([Pp])osisi nyatanya${E}`), (_m, p: string) => `${p}osisi testnet-nya`),
    (s) => s.replace(re(`${B}(${ID_NOUNS}) (nyata|sungguhan|NYATA)${E}`), (_m, noun: string, r: string) => `${noun} ${r === "NYATA" ? "TESTNET" : "testnet"}`),
    (s) => s.replace(/^(Jumlah|Harga) nyata$/, "$1 testnet"),
    (s) => s.replace(/^Nyata vs /, "Testnet vs "),
    literal("(nyata)", "(testnet)"),
  ],
  vi: [
    (s) => s.replace(re(`${B}([Tt])iền thật${E}`), (_m, t: string) => `${t}iền testnet`),
    (s) => s.replace(re(`${B}(${VI_NOUNS}) (thật|THẬT)${E}`), (_m, noun: string, r: string) => `${noun} ${r === "THẬT" ? "TESTNET" : "testnet"}`),
    (s) => s.replace(/^(Khối lượng|Giá) thật$/, "$1 testnet"),
    (s) => s.replace(/^Thật và /, "Testnet và "),
    literal("(thật)", "(testnet)"),
  ],
  ru: [
    (s) =>
      s.replace(re(`${B}([Рр])еальн(?=${RU_ENDING}\\s+(?:рыночн\\p{L}*\\s+)?${RU_NOUNS})`), (_m, r: string) => `${r === "Р" ? "Т" : "т"}естов`),
    (s) => s.replace(re(`${B}РЕАЛЬН(?=(?:ЫЙ|АЯ|ЫЕ)${E})`), "ТЕСТОВ"),
    (s) => s.replace(/^Реальная цена$/, "Тестовая цена"),
    literal("(реальный)", "(тестовый)"),
  ],
  de: [
    (s) => s.replace(re(`${B}[Ee]chtgeld(?:es|s)?`), "Testnet-Geld"),
    (s) => s.replace(re(`${B}[Ee]chte reduce-only-(\\p{L}*Order)${E}`), "reduce-only-$1 im Testnet"),
    (s) =>
      s.replace(re(`${B}(?:[Ee]cht(?:e|en|er|es|em)|ECHT(E|EN|ER|ES|EM)) (?=${DE_NOUNS}${E})`), (_m, caps?: string) => (caps ? "TESTNET-" : "Testnet-")),
    (s) => s.replace(re(`${B}Echte? vs\\.`), "Testnet vs."),
    literal("(echt)", "(Testnet)"),
  ],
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
