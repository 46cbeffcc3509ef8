import { afterEach, describe, expect, it, vi } from "vitest";

async function freshCatalogue(stored: string | null, browser: string[]) {
  vi.resetModules();
  window.localStorage.clear();
  if (stored !== null) window.localStorage.setItem("ovald-fenu-lang", stored);
  vi.spyOn(window.navigator, "languages", "get").mockReturnValue(browser);
  vi.spyOn(window.navigator, "language", "get").mockReturnValue(browser[0] ?? "");
  const mod = await import("../src/i18n");
  await mod.initCatalogue();
  return mod;
}

afterEach(() => {
  window.localStorage.clear();
});

describe("language at start", () => {
  it.each<[string | null, string[], string]>([
    [null, ["en-US"], "en"],
    [null, ["pt-PT", "en"], "pt-BR"],
    [null, ["pt"], "pt-BR"],
    [null, ["de-CH"], "de"],
    [null, ["de-AT", "tr"], "de"],
    [null, ["fr-FR"], "en"],
    [null, ["fr-FR", "tr-TR"], "tr"],
    ["ru", ["de-DE"], "ru"],
    ["pt-BR", ["en-US"], "pt-BR"],
    ["xx", ["vi-VN"], "vi"],
  ])("stored %j, browser %j → %s", async (stored, browser, expected) => {
    const { i18n } = await freshCatalogue(stored, browser);
    expect(i18n.resolvedLanguage).toBe(expected);
    expect(window.localStorage.getItem("ovald-fenu-lang")).toBe(expected);
  });

  it("falls back to English for keys a language lacks, and stores every change", async () => {
    const { i18n, changeLanguage, t } = await freshCatalogue(null, ["de-DE"]);
    expect(t("tray.open")).toBe("vorlo bot öffnen");
    i18n.addResource("en", "translation", "probe.onlyEnglish", "Only in English");
    expect(t("probe.onlyEnglish")).toBe("Only in English");
    expect(t("probe.nowhere")).toBe("probe.nowhere");
    await changeLanguage("es");
    expect(i18n.resolvedLanguage).toBe("es");
    expect(window.localStorage.getItem("ovald-fenu-lang")).toBe("es");
    expect(t("tray.quit")).toBe("Salir");
  });

  it("marks the document with the language in use, at start and on every change", async () => {
    document.documentElement.lang = "en";
    const { changeLanguage } = await freshCatalogue("ru", ["en-US"]);
    expect(document.documentElement.lang).toBe("ru");
    await changeLanguage("pt-BR");
    expect(document.documentElement.lang).toBe("pt-BR");
    await changeLanguage("pt");
    expect(document.documentElement.lang).toBe("pt-BR");
  });

  it("starts with English and the chosen language only; another is fetched on first use", async () => {
    const { i18n, changeLanguage, t } = await freshCatalogue(null, ["tr-TR"]);
    const loaded = () => ["en", "tr", "de", "vi"].filter((c) => i18n.hasResourceBundle(c, "translation"));
    expect(loaded()).toEqual(["en", "tr"]);
    await changeLanguage("de");
    expect(loaded()).toEqual(["en", "tr", "de"]);
    expect(t("tray.open")).toBe("vorlo bot öffnen");
  });

  it("a storage that refuses reads and writes leaves the browser language in use", async () => {
    vi.resetModules();
    vi.spyOn(window.navigator, "languages", "get").mockReturnValue(["tr-TR"]);
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("denied");
    });
    const { i18n, initCatalogue } = await import("../src/i18n");
    await initCatalogue();
    expect(i18n.resolvedLanguage).toBe("tr");
  });

  it("every picker language has a catalogue file", async () => {
    const { LANGUAGES } = await import("../src/i18n/languages");
    const files = import.meta.glob("../src/i18n/locales/*.json");
    expect(Object.keys(files).map((f) => f.replace(/^.*\/(.*)\.json$/, "$1")).sort()).toEqual(
      LANGUAGES.map((l) => l.code).sort(),
    );
  });
});

describe("testnet wording", () => {
  it.each([
    ["Real money at risk", "Testnet money at risk"],
    ["Close the real positions first.", "Close the testnet positions first."],
    ["REAL ORDERS ahead", "REAL ORDERS ahead"],
    ["REAL orders ahead", "TESTNET orders ahead"],
    ["a real-money bot", "a testnet-money bot"],
    ["Paper vs real trades", "Paper vs testnet trades"],
    ["Real vs paper", "Testnet vs paper"],
    ["P&L (real)", "P&L (testnet)"],
    ["This is real.", "This is real."],
    ["a real estate", "a real estate"],
    ["surreal money", "surreal money"],
  ])("%j → %j", async (text, expected) => {
    const { rewriteForTestnet } = await import("../src/i18n/testnet");
    expect(rewriteForTestnet(text, "en")).toBe(expected);
  });

  it("rewrites looked-up texts once switched on, except the exempt keys", async () => {
    const { i18n, t, reapplyLanguage } = await freshCatalogue("en", ["en-US"]);
    const { setTestnetWording } = await import("../src/i18n/testnet");
    i18n.addResourceBundle("en", "translation", {
      common: { realBadgeTooltip: "Real money: orders reach the exchange" },
      terms: { risk: "Bots can lose real money." },
    }, true, true);
    expect(t("common.realBadgeTooltip")).toBe("Real money: orders reach the exchange");
    setTestnetWording();
    let rerendered = 0;
    i18n.on("languageChanged", () => rerendered++);
    await reapplyLanguage();
    expect(rerendered).toBe(1);
    expect(t("common.realBadgeTooltip")).toBe("Testnet money: orders reach the exchange");
    expect(t("terms.risk")).toBe("Bots can lose real money.");
    expect(t("translation:terms.risk")).toBe("Bots can lose real money.");
  });
});

describe("numbers in message lines", () => {
  it("writes the numbers of a refusal's detail in the language's format", async () => {
    const { changeLanguage } = await freshCatalogue("de", ["de-DE"]);
    const { outcomeText } = await import("../src/features/tvlink/outcome");
    const line = outcomeText("tvBelowSymbolMinimum|BTCUSDT|134|10.00|1340.5");
    expect(line).toContain("10,00 USDT");
    expect(line).toContain("1.340,5 USDT");
    expect(line).not.toMatch(/\d\.\d{2} USDT/);
    await changeLanguage("tr");
    expect(outcomeText("tvBelowSymbolMinimum|BTCUSDT|134|10.00|40")).toContain("10,00 USDT");
    await changeLanguage("en");
    expect(outcomeText("tvBelowSymbolMinimum|BTCUSDT|134|10.00|1340.5")).toContain("10.00 USDT");
  });

  it("puts a percentage's number and sign in the language's order", async () => {
    const { t } = await freshCatalogue("tr", ["tr-TR"]);
    const { localizeNumberText } = await import("../src/i18n/numbers");
    expect(localizeNumberText("2.02", "de-DE")).toBe("2,02");
    expect(localizeNumberText("-0.5", "tr-TR")).toBe("-0,5");
    expect(localizeNumberText("4130", "de-DE")).toBe("4130");
    expect(localizeNumberText("1.2.3", "de-DE")).toBe("1.2.3");
    expect(t("botsPine.error.priceGuard", { max: "2.5" })).toContain("%2,5");
  });
});

describe("counts", () => {
  // A count is shown with at most 2 decimals: its words follow the number the
  // reader sees, so 1.004 reads "1 day", as 21.004 takes the Russian form of 21.
  it.each<[string, string, number, string]>([
    ["en", "history.chart.dailyLast", 1.004, "Daily, last 1 day"],
    ["en", "history.chart.dailyLast", 0.999, "Daily, last 1 day"],
    ["en", "history.chart.dailyLast", 1.5, "Daily, last 1.5 days"],
    ["ru", "strategyForm.hint.levels", 21.004, "21 ценовой уровень."],
    ["ru", "strategyForm.hint.levels", 4.999, "5 ценовых уровней."],
  ])("%s %s at %s → %j", async (code, key, count, text) => {
    const { t } = await freshCatalogue(code, ["en-US"]);
    expect(t(key, { count })).toBe(text);
  });

  // Two counts in one text: each takes the form of its own number.
  it.each<[string, number, number, string]>([
    ["en", 8, 1, "8 buy · 1 sell"],
    ["de", 8, 8, "8 Käufe · 8 Verkäufe"],
    ["de", 1, 3, "1 Kauf · 3 Verkäufe"],
    ["ru", 8, 8, "8 покупок · 8 продаж"],
    ["ru", 21, 3, "21 покупка · 3 продажи"],
    ["es", 1, 8, "1 compra · 8 ventas"],
    ["tr", 8, 8, "8 alış · 8 satış"],
  ])("%s: a grid's orders at start, %s and %s", async (code, buy, sell, text) => {
    const { t } = await freshCatalogue(code, ["en-US"]);
    const { ordersAtStartText } = await import("../src/features/strategyform/texts");
    expect(ordersAtStartText(t, buy, sell)).toBe(text);
  });
});

describe("a language taken from the system", () => {
  it.each<[string, string]>([
    ["de-DE", "de-DE"],
    ["de_DE", "de-DE"],
    ["de_DE.UTF-8@euro", "de-DE"],
    ["DE-at", "de-DE"],
    ["de-Latn-DE", "de-DE"],
    ["tr-TR", "tr-TR"],
    ["tr_TR", "tr-TR"],
    ["pt-PT", "pt-BR"],
    ["pt", "pt-BR"],
    ["en-GB", "en-US"],
    ["zh-Hans-CN", "en-US"],
    ["", "en-US"],
  ])("%j is formatted as %s", async (tag, locale) => {
    const { localeFor } = await import("../src/i18n/languages");
    expect(localeFor(tag)).toBe(locale);
  });

  it.each<[string, string, string]>([
    ["de-DE", "137,12 USDT", "(−15,0\u00a0%)"],
    ["de_DE", "137,12 USDT", "(−15,0\u00a0%)"],
    ["de-Latn-DE", "137,12 USDT", "(−15,0\u00a0%)"],
    ["tr-TR", "137,12 USDT", "(−%15,0)"],
    ["tr_TR", "137,12 USDT", "(−%15,0)"],
    ["zh-Hans-CN", "137.12 USDT", "(−15.0%)"],
  ])("a first start with the system's %s writes numbers and percentages as the page's language does", async (tag, amount, pct) => {
    const { t } = await freshCatalogue(null, [tag]);
    const { outcomeText } = await import("../src/features/tvlink/outcome");
    expect(outcomeText("tvBelowSymbolMinimum|BTCUSDT|137.12|40.00|80")).toContain(amount);
    expect(t("strategyForm.field.breakerPct", { pct: "15.0" })).toContain(pct);
  });
});
