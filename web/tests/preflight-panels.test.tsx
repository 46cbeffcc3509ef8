// The live readiness panels against a fake shell: the venue the check runs
// for, code texts and fix links, a failed run keeping the table, and the
// foreign-trades alarms with their acknowledgement.
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { preflightCodeText } from "../src/features/preflight/codes";
import { LiveReadiness } from "../src/features/preflight/LiveReadiness";
import { changeLanguage } from "../src/i18n";
import type { VaultStore } from "../src/data/vault/store";
import { installFakeShell, type FakeShell } from "./fakeShell";
import { inEnglish, QUIET_DESK, renderInDesk, settler, tearDown } from "./harness/page";

inEnglish(true);

let root: Root | null = null;
let host: HTMLElement | null = null;
let fake: FakeShell | null = null;
afterEach(async () => {
  await tearDown(root, host, fake);
  root = host = fake = null;
});
const settle = settler(5);

const check = (id: string, verdict: string, code: string | null = null, value: string | null = null) => ({ id, verdict, code, value });
const result = (venue: string, checks = [check("endpoint", "ok", "production"), check("keySafety", "warn", "keyOld", "120 d")]) => ({
  checkedAtMs: Date.now(),
  venue,
  checks,
  overall: "warn",
});
const keys = (...ids: [string, string][]) => ({ credentials: ids.map(([exchangeId, permission]) => ({ exchangeId, permission, label: "main" })) }) as unknown as VaultStore;
const exchanges = [
  { id: "binance", name: "Binance", supportsFutures: true },
  { id: "okx", name: "OKX", supportsFutures: true },
];

async function mount(answers: Record<string, unknown>, vault: VaultStore) {
  fake = installFakeShell({ ...QUIET_DESK, exchange_list: exchanges, ...answers });
  host = document.createElement("div");
  document.body.appendChild(host);
  root = await renderInDesk(host, <LiveReadiness />, vault);
  // Loaded: the first run has come back (its button is free again) and the foreign-trades watch was read.
  await settle(() => preflightCalls().length > 0 && checkNow()?.disabled === false && fake!.calls.some((c) => c.name === "foreign_fill_status"));
}
const preflightCalls = () => fake!.calls.filter((c) => c.name === "live_preflight").map((c) => c.args);
const checkNow = () => [...host!.querySelectorAll("button")].find((b) => b.textContent === "Check now");

describe("code texts", () => {
  it.each([
    [null, "—"],
    ["keyOld", "Older than 90 days: rotate the key"],
    ["binanceRefused-2015", "Binance refused (-2015)"],
    ['binanceKeyRejected|key "main" · -2015: Invalid API-key', 'Binance rejected the key (key "main" · -2015: Invalid API-key)'],
    ["noKey|  ", "No Binance key in the vault"],
    ["somethingNew", "somethingNew"],
  ])("%j", (code, want) => {
    expect(preflightCodeText(code, "Binance")).toBe(want);
  });
});

describe("pre-flight panel", () => {
  it("runs for Binance without a trade-only key and shows no venue select", async () => {
    await mount({ live_preflight: result("binance") }, keys(["okx", "withdrawEnabled"]));
    expect(preflightCalls()).toEqual([{ venue: "binance" }]);
    expect(host!.querySelector("select")).toBeNull();
    expect(host!.textContent).toContain("Ready with warnings");
    expect(host!.textContent).toContain("Older than 90 days: rotate the key");
    const fix = [...host!.querySelectorAll("a")].find((a) => a.textContent === "Fix");
    expect(fix?.getAttribute("href")).toBe("#/settings?tab=keys");
  });

  it("offers both trade-only venues and runs again for the one chosen", async () => {
    await mount({ live_preflight: (a: { venue: string }) => result(a.venue) }, keys(["okx", "tradeOnly"], ["binance", "tradeOnly"]));
    const select = host!.querySelector("select")!;
    expect([...select.options].map((o) => o.textContent)).toEqual(["Binance", "OKX"]);
    await act(async () => {
      select.value = "okx";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await settle(() => preflightCalls().length === 2);
    expect(preflightCalls()).toEqual([{ venue: "binance" }, { venue: "okx" }]);
    await settle(() => checkNow()?.disabled === false && host!.textContent!.includes("OKX endpoint"));
    expect(host!.textContent).toContain("OKX endpoint");
  });

  it("keeps the last table when a run fails and shows the failure", async () => {
    let fail = false;
    await mount(
      {
        live_preflight: () => {
          if (fail) throw "venueUnsupported";
          return result("binance");
        },
      },
      keys(),
    );
    fail = true;
    const button = [...host!.querySelectorAll("button")].find((b) => b.textContent === "Check now")!;
    await act(async () => button.click());
    await settle(() => host!.textContent!.includes("No order path for this exchange"));
    expect(host!.textContent).toContain("No order path for this exchange");
    expect(host!.textContent).toContain("Older than 90 days: rotate the key");
  });
});

describe("pre-flight panel in German", () => {
  it("writes the back end's amounts and the position mode as German does", async () => {
    await changeLanguage("de");
    try {
      const checks = [check("account", "ok", null, "5000.00 / 4980.5 USDT"), check("positionMode", "ok", "oneWay"), check("clock", "ok", null, "+12 ms")];
      fake = installFakeShell({ ...QUIET_DESK, exchange_list: exchanges, live_preflight: result("binance", checks) });
      host = document.createElement("div");
      document.body.appendChild(host);
      root = await renderInDesk(host, <LiveReadiness />, keys());
      await settle(() => host!.textContent!.includes("USDT"));
      const text = host!.textContent!;
      expect(text).toContain("5.000,00 / 4.980,5 USDT");
      expect(text).toContain("Einweg-Modus");
      expect(text).not.toContain("One-way");
    } finally {
      await changeLanguage("en");
    }
  });
});

describe("foreign trades panel", () => {
  const alarm = (tradeId: number, timeMs: number, symbol = "SOLUSDT") => ({ symbol, tradeId, side: "BUY", qty: 1.5, price: 150, timeMs, detectedMs: timeMs });
  const view = (alarms: unknown[]) => ({ liveBuild: true, enabled: true, watching: true, alarms, lastError: null, lastCheckMs: Date.now() });

  it("lists the newest alarm first and returns to Watching after That was me", async () => {
    await mount(
      {
        live_preflight: result("binance"),
        foreign_fill_status: view([alarm(1, Date.now() - 60_000, "XRPUSDT"), alarm(2, Date.now())]),
        foreign_fill_ack: view([]),
      },
      keys(),
    );
    await settle(() => host!.textContent!.includes("Foreign trade"));
    const rows = [...host!.querySelectorAll("tr")].map((r) => r.textContent ?? "").filter((t) => t.includes("USDT"));
    expect(rows[0]).toContain("SOLUSDT");
    expect(rows[1]).toContain("XRPUSDT");
    const ack = [...host!.querySelectorAll("button")].find((b) => b.textContent === "That was me")!;
    await act(async () => ack.click());
    await settle(() => host!.textContent!.includes("Watching"));
    expect(fake!.calls.some((c) => c.name === "foreign_fill_ack")).toBe(true);
    expect(host!.textContent).not.toContain("That was me");
  });

  it("is not shown outside a live build", async () => {
    await mount({ live_preflight: result("binance"), foreign_fill_status: { ...view([]), liveBuild: false } }, keys());
    expect(host!.textContent).not.toContain("Watch for foreign trades");
  });
});
