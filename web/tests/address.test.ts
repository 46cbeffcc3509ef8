// One form of address per language: every catalogue text (and the guide and
// FAQ of the languages that have them) speaks to the user the way most of
// its language's texts do. German and Turkish use the polite form (Sie; the
// -in/-ın imperative), Russian вы, Hindi आप, Indonesian Anda, Brazilian
// Portuguese você, Vietnamese bạn; Spanish uses tú throughout. Each rule
// below is a pattern that finds the other form, checked on a sample first
// so that a rule that finds nothing is seen to work.
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { joinCatalogues, type Tree } from "../src/i18n/join";
import { LANGUAGES } from "../src/i18n/languages";
import { fromWeb } from "./paths";

function flat(tree: Tree, prefix = "", out = new Map<string, string>()): Map<string, string> {
  for (const [k, v] of Object.entries(tree)) {
    if (typeof v === "string") out.set(prefix + k, v);
    else flat(v, `${prefix}${k}.`, out);
  }
  return out;
}

const read = (path: string) => JSON.parse(readFileSync(path, "utf8")) as Tree;

/** The texts of a language: catalogue values by key, then the guide and FAQ lines as "guide.md:12". */
function textsOf(code: string): [string, string][] {
  const dir = fromWeb(`src/i18n/locales/${code}`);
  const own = existsSync(dir) ? readdirSync(dir).filter((n) => n.endsWith(".json")).sort() : [];
  const texts = [...flat(joinCatalogues([read(fromWeb(`src/i18n/locales/${code}.json`)), ...own.map((n) => read(join(dir, n)))]))];
  const docs = fromWeb(`src/features/docs/content/${code}`);
  for (const doc of existsSync(docs) ? readdirSync(docs).sort() : []) {
    readFileSync(join(docs, doc), "utf8")
      .split("\n")
      .forEach((line, i) => texts.push([`${doc}:${i + 1}`, line]));
  }
  return texts;
}

// Letters and combining marks: what stands inside a word in every script here.
const L = "[\\p{L}\\p{M}]";
const words = (list: string, flags = "u") => new RegExp(`(?<!${L})(?:${list})(?!${L})`, flags);
const found = (re: RegExp) => (text: string) => re.exec(text)?.[0] ?? null;

// German informal imperatives (the du form). Those that are also nouns
// (Stelle, Suche, Frage, Teile, Halte, Versuche, Trage) count only in lower case, where
// German writes no noun.
const DE_IMPERATIVES =
  "[Pp]rüfe|versuche|[Gg]ib|[Ss]chließe|[Ww]arte|[Ww]ähle|[Ee]rhöhe|[Ss]enke|[Ss]chalte|[Öö]ffne|[Pp]ausiere|[Dd]rücke|[Ll]ies|[Ll]ese|[Tt]ippe|[Vv]erknüpfe|[Mm]elde|[Ss]ende|[Ff]üge|[Ss]peichere|[Ss]tarte|[Ss]etze|[Aa]ktualisiere|[Kk]licke|[Bb]ehebe|[Ll]ass|[Kk]orrigiere|[Mm]arkiere|[Hh]ol|[Hh]ole|[Ee]rzeuge|[Vv]erbinde|[Ee]rstelle|[Bb]aue|[Nn]utze|[Kk]opiere|[Vv]erringere|[Bb]eschränke|[Tt]ausche|[Ll]ege|[Bb]earbeite|[Ee]ntsperre|[Gg]ehe|[Nn]imm|[Ss]ieh|trage|[Ww]echsle|[Aa]ktiviere|[Bb]estätige|[Ll]ösche|[Ää]ndere|[Ss]chreibe|[Ss]toppe|[Zz]eige|[Kk]ontrolliere|[Üü]berprüfe|[Ll]ade|[Ee]ntferne|[Ee]rneuere|[Kk]licke|stelle|suche|frage|teile|halte";

// Turkish: command labels (buttons, menu entries: "Anahtar ekle") take the
// short imperative as Turkish interfaces write them; a sentence that asks
// the user to do something takes the -in form ("ekleyin"). A text holds a
// sentence when a word ends with sentence punctuation or a colon leads
// on. In it, the last word of a clause may not be one of these stems.
// Quoted button names, capitalised names ("Sürdür'e"), and the terms
// "kâr al" and "zarar durdur" (take profit, stop loss) are not addressed to
// anyone and are set aside first.
const TR_STEMS = new Set(
  (
    "dene ekle gir seç bekle kapat yaz kaydet sil bağla kopyala yapıştır başlat durdur tıkla bas yükle güncelle kullan " +
    "değiştir düzelt yenile oluştur ayarla aktar gönder sıfırla kilitle kaldır artır azalt düşür onayla geç geçir dön " +
    "çık bak tut koy yap et bırak duraklat sürdür belirle göster gizle temizle çalıştır eşle sınırla kısıtla denetle " +
    "uygula düzenle tamamla çevir reddet aç al oku"
  ).split(" "),
);
const TR_SENTENCE = /\p{L}[.!?…](?:\s|$)|:\s/u;

function trBareImperative(text: string): string | null {
  // A table row of the guide is a setting's name, then what it does.
  for (const cell of text.split("|")) {
    if (!TR_SENTENCE.test(cell)) continue;
    const plain = cell
      .replace(/"[^"]*"|“[^”]*”|«[^»]*»/g, " ")
      .replace(/\{\{\w+\}\}/g, " ")
      .replace(/(?<!\p{L})(kâr al|zarar durdur)(?!\p{L})/giu, " ");
    for (const clause of plain.split(/[.!?…:;,·()]|\s(?:ve|veya|ya da|ile)\s/u)) {
      const last = clause.trim().split(/\s+/).pop() ?? "";
      if (TR_STEMS.has(last)) return `…${clause.trim()}`;
    }
  }
  return null;
}

interface Rule {
  name: string;
  find: (text: string) => string | null;
  /** A text the rule must catch, and one in the language's form it must pass. */
  catches: string;
  passes: string;
}

const RULES: Record<string, Rule[]> = {
  de: [
    {
      name: "no du, dein, dich, dir",
      find: found(words("[Dd]u|[Dd]ein|[Dd]eine|[Dd]einen|[Dd]einem|[Dd]einer|[Dd]eines|[Dd]ich|[Dd]ir|[Ee]uch|[Ee]uer|[Ee]ure|[Ee]uren|[Ee]urem|[Ee]urer")),
      catches: "Binance ist nicht erreichbar. Prüfen Sie deine Verbindung.",
      passes: "Binance ist nicht erreichbar. Prüfen Sie Ihre Verbindung.",
    },
    {
      name: "no informal imperative",
      find: found(words(DE_IMPERATIVES)),
      catches: "Die Börse hat den Stop nicht angenommen. Schließen Sie sie oder setze dort einen Stop.",
      passes: "An dieser Stelle: Schließen Sie sie oder setzen Sie dort einen Stop. Die Suche läuft.",
    },
  ],
  tr: [
    {
      name: "no sen, sana, seni",
      find: found(words("[Ss]en|[Ss]ana|[Ss]eni|[Ss]enin|[Ss]ende|[Ss]enden|[Ss]eninle")),
      catches: "Botlar sen başlatana kadar durur.",
      passes: "Botlar siz başlatana kadar durur; Sendika değil.",
    },
    {
      name: "no second-person-singular verb endings",
      find: found(new RegExp(`(?:abilir|ebilir|[ıiuü]yor|acak|ecek|malı|meli|[ae]r)(?:s[ıiuü]n|s[ae]n)(?!${L})`, "u")),
      catches: "Bunları Pozisyonlar sayfasında kapatabilirsin.",
      passes: "Bunları Pozisyonlar sayfasında kapatabilirsiniz; bir stop dursun diye.",
    },
    {
      name: "no bare imperative in a sentence",
      find: trBareImperative,
      catches: "Emrin alt sınıra ulaşması için riskini artır.",
      passes: 'Emrin alt sınıra ulaşması için riskini artırın. "Pozisyonları kapat ve geç" satırı siler. Kâr al: 2 %.',
    },
  ],
  id: [
    {
      name: "no kamu, -mu",
      find: found(new RegExp(`(?<!${L})(?:kamu|kau|engkau)(?!${L})|${L}+-?mu(?!${L})`, "iu")),
      catches: "Leverage di atas maksimum level risikomu.",
      passes: "Leverage di atas maksimum level risiko Anda.",
    },
  ],
  ru: [
    {
      name: "no ты",
      find: found(words("ты|тебя|тебе|тобой|твой|твоя|твоё|твое|твои|твоего|твоей|твоему|твоим|твоих|твою|твоими", "iu")),
      catches: "Проверь твой ключ.",
      passes: "Проверьте ваш ключ.",
    },
  ],
  hi: [
    {
      name: "no तुम, तू",
      find: found(words("तुम|तू|तुम्हारा|तुम्हारी|तुम्हारे|तुम्हें|तुमको|तेरा|तेरी|तेरे|तुझे")),
      catches: "तुम्हारा बॉट रुका है।",
      passes: "आपका बॉट रुका है।",
    },
    {
      name: "no तुम imperative",
      find: found(words("करो|देखो|चुनो|खोलो|रखो|लिखो|जोड़ो|बदलो|भेजो|डालो|दबाओ|जाओ|बताओ|लगाओ|हटाओ|बनाओ|चलाओ|रुको|छोड़ो|सहेजो|पढ़ो|भरो")),
      catches: "कुंजी जोड़ो।",
      passes: "कुंजी जोड़ें।",
    },
  ],
  "pt-BR": [
    {
      name: "no tu, teu, te",
      find: found(words("tu|teu|tua|teus|tuas|te|ti|contigo", "iu")),
      catches: "Verifique a tua conexão.",
      passes: "Verifique a sua conexão.",
    },
  ],
  es: [
    {
      name: "no usted",
      find: found(words("usted|ustedes", "iu")),
      catches: "Usted puede deshacerlo.",
      passes: "Puedes deshacerlo.",
    },
    {
      name: "no usted imperative",
      find: found(
        new RegExp(
          `(?:^|[.:;!?¿¡]\\s+)(?:Revise|Introduzca|Compruebe|Inténtelo|Vuelva|Pulse|Haga|Elija|Seleccione|Añada|Escriba|Abra|Espere|Pruebe|Cambie|Guarde|Desbloquee|Confirme|Actualice|Instale|Vincule|Envíe|Genere|Conecte|Elimine|Borre|Utilice|Asegúrese|Consulte|Detenga|Indique|Pegue|Copie|Active|Desactive|Reinicie|Inicie)(?!${L})`,
          "u",
        ),
      ),
      catches: "No se pudo conectar. Revise su conexión.",
      passes: "No se pudo conectar. Revisa tu conexión.",
    },
  ],
  vi: [
    {
      name: "no quý khách, mày, cậu",
      find: found(words("quý khách|quý vị|mày|cậu|tao", "iu")),
      catches: "Quý khách hãy kiểm tra kết nối.",
      passes: "Bạn hãy kiểm tra kết nối.",
    },
  ],
};

describe("form of address", () => {
  it("has rules for every language but English", () => {
    expect(Object.keys(RULES).sort()).toEqual(LANGUAGES.map((l) => l.code).filter((c) => c !== "en").sort());
  });

  for (const [code, rules] of Object.entries(RULES)) {
    for (const rule of rules) {
      it(`${code}: ${rule.name}`, () => {
        expect(rule.find(rule.catches), "the rule's own sample of the other form").not.toBeNull();
        expect(rule.find(rule.passes), "the rule's own sample of the chosen form").toBeNull();
        const wrong = textsOf(code).flatMap(([key, text]) => {
          const hit = rule.find(text);
          return hit === null ? [] : [`${key}: ${hit.trim()}`];
        });
        expect(wrong).toEqual([]);
      });
    }
  }
});
