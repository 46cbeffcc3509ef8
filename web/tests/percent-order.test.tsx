// Percentages the pages put together themselves follow the language's order
// of number and sign, as the catalogue's texts do.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { changeLanguage } from "../src/i18n";
import { StrategyRiskPanel } from "../src/features/strategy";
import { inEnglish } from "./harness/page";
import { blank } from "./harness/records";

inEnglish();

let root: Root | null = null;
afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
  await changeLanguage("en");
});

describe("percent order", () => {
  it("writes the risk panel's budget cap and breaker as Turkish does", async () => {
    await changeLanguage("tr");
    const risk = blank("StrategyRiskView", { budgetCapPct: 20, portfolioDdPct: 12.5, balance: 1000, botCount: 1 });
    const host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
    await act(async () => root!.render(<StrategyRiskPanel strategy={{ risk, rearmBreaker: async () => {} } as never} />));
    const text = host.textContent!;
    expect(text).toContain("%20,0 ·");
    expect(text).toContain("%12,5 ·");
    expect(text).not.toMatch(/\d%/);
    host.remove();
  });
});
