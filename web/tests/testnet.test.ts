// The testnet rewrite rules of each language.
import { describe, expect, it } from "vitest";
import { rewriteForTestnet } from "../src/i18n/testnet";

const CASES: Record<string, [string, string][]> = {
  tr: [
    ["Gerçek para: bu emir borsa hesabınıza verildi.", "Test parası: bu emir borsa hesabınıza verildi."],
    ["gerçek parayla işlem", "test parasıyla işlem"],
    ["gerçek paraya geç", "test parasına geç"],
    ["gerçek paradayken dur", "test parasındayken dur"],
    ["gerçek paradaki botlar", "test parasındaki botlar"],
    ["gerçek parası", "gerçek parası"],
    ["P&L (gerçek)", "P&L (test ağı)"],
    ["Gerçek ve simülasyon", "Test ağı ve simülasyon"],
    ["bir gerçek emir verildi", "test ağındaki bir emir verildi"],
    ["tek gerçek pozisyon", "test ağındaki tek pozisyon"],
    ["bir gerçek işlem geçmişi", "bir gerçek işlem geçmişi"],
    ["gerçek, yalnızca canlı", "test ağında, yalnızca canlı"],
    ["GERÇEK bir emir", "TEST AĞINDAKİ bir emir"],
    ["Gerçek pozisyonları kapatın", "Test ağındaki pozisyonları kapatın"],
    ["gerçek bir giriş", "test ağındaki bir giriş"],
    ["gerçek hayat", "gerçek hayat"],
  ],
  es: [
    ["Dinero real: esta orden", "Dinero de testnet: esta orden"],
    ["sin dinero real", "sin dinero de testnet"],
    ["Cierra las posiciones reales", "Cierra las posiciones de testnet"],
    ["una orden de mercado real", "una orden de mercado de testnet"],
    ["ÓRDENES", "ÓRDENES"],
    ["precio REAL", "precio de TESTNET"],
    ["Real vs papel", "Testnet vs papel"],
    ["P&L (real)", "P&L (testnet)"],
    ["la realidad", "la realidad"],
    ["posición realista", "posición realista"],
  ],
  "pt-BR": [
    ["Dinheiro real: esta ordem", "Dinheiro de testnet: esta ordem"],
    ["Feche as posições reais", "Feche as posições de testnet"],
    ["ordens a mercado reais", "ordens a mercado de testnet"],
    ["Qtd. real", "Qtd. de testnet"],
    ["preço REAL", "preço de TESTNET"],
    ["Real vs papel", "Testnet vs papel"],
    ["conta realmente", "conta realmente"],
  ],
  hi: [
    ["असली पैसा: यह ऑर्डर", "टेस्टनेट पैसा: यह ऑर्डर"],
    ["असली पोज़िशन बंद करें", "टेस्टनेट पोज़िशन बंद करें"],
    ["असली पोज़िशन बंद करें", "टेस्टनेट पोज़िशन बंद करें"],
    ["P&L (असली)", "P&L (टेस्टनेट)"],
    ["असली दुनिया", "असली दुनिया"],
  ],
  id: [
    ["Uang sungguhan: order ini", "Uang testnet: order ini"],
    ["tanpa uang nyata", "tanpa uang testnet"],
    ["Posisi nyatanya", "Posisi testnet-nya"],
    ["tutup posisi sungguhan", "tutup posisi testnet"],
    ["order NYATA", "order TESTNET"],
    ["Jumlah nyata", "Jumlah testnet"],
    ["Jumlah nyata per hari", "Jumlah nyata per hari"],
    ["Nyata vs kertas", "Testnet vs kertas"],
    ["(nyata)", "(testnet)"],
  ],
  vi: [
    ["Tiền thật: lệnh này", "Tiền testnet: lệnh này"],
    ["không có tiền thật", "không có tiền testnet"],
    ["đóng vị thế thật", "đóng vị thế testnet"],
    ["lệnh vào thật", "lệnh vào testnet"],
    ["giao dịch THẬT", "giao dịch TESTNET"],
    ["Giá thật", "Giá testnet"],
    ["Thật và giấy", "Testnet và giấy"],
    ["(thật)", "(testnet)"],
    ["sự thật", "sự thật"],
  ],
  ru: [
    ["Реальные деньги: этот ордер", "Тестовые деньги: этот ордер"],
    ["закройте реальные позиции", "закройте тестовые позиции"],
    ["реальный рыночный ордер", "тестовый рыночный ордер"],
    ["реальные и симулированные", "тестовые и симулированные"],
    ["РЕАЛЬНЫЕ позиции", "ТЕСТОВЫЕ позиции"],
    ["Реальная цена", "Тестовая цена"],
    ["(реальный)", "(тестовый)"],
    ["реальный мир", "реальный мир"],
  ],
  de: [
    ["Echtgeld: Diese Order", "Testnet-Geld: Diese Order"],
    ["mit Echtgeldes", "mit Testnet-Geld"],
    ["echte reduce-only-Order", "reduce-only-Order im Testnet"],
    ["Schließen Sie die echten Positionen", "Schließen Sie die Testnet-Positionen"],
    ["ECHTE Order", "TESTNET-Order"],
    ["eine echte Börse", "eine Testnet-Börse"],
    ["echte Börsenkontos", "echte Börsenkontos"],
    ["Echt vs. Papier", "Testnet vs. Papier"],
    ["(echt)", "(Testnet)"],
    ["echt gut", "echt gut"],
  ],
};

describe("testnet wording per language", () => {
  for (const [lng, cases] of Object.entries(CASES)) {
    it.each(cases)(`${lng}: %j → %j`, (text, expected) => {
      expect(rewriteForTestnet(text, lng)).toBe(expected);
    });
  }

  it("a regional variant takes its base language's rules, an unknown language the English ones", () => {
    expect(rewriteForTestnet("Echtgeld", "de-AT")).toBe("Testnet-Geld");
    expect(rewriteForTestnet("real money", "fr")).toBe("testnet money");
  });
});
