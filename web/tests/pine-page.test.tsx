// The Pine bot page against a fake shell: the compile line after the pause,
// the last good inputs kept through a compile error, what Save sends, and the
// results read again on each "pine:result" event.
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PineBotPage } from "../src/features/pine/PineBotPage";
import { resetControls } from "../src/features/bots/control";
import type { VaultStore } from "../src/data/vault/store";
import { resetUndoQueue } from "../src/lib/undo";
import { changeLanguage } from "../src/i18n";
import { installFakeShell, type FakeShell } from "./fakeShell";
import { inEnglish, listening, QUIET_DESK, renderInDesk, routeTo, settler, tearDown, typeInto } from "./harness/page";

inEnglish(true);

const BASE_STATUS = {
  liveTradingEnabled: true,
  binanceIsProduction: true,
  futures: null,
  spot: null,
  pump: null,
  tradingview: null,
  pine: null as Record<string, unknown> | null,
  pineRunning: false,
  openPositions: [] as unknown[],
  marks: [],
  recentSkips: [],
  killSwitchTripped: false,
  btcRegime: "normal",
};

const GOOD = {
  ok: true,
  hash: "0123456789abcdef0123",
  title: "Cross",
  overlay: true,
  inputs: [{ id: 0, kind: "int", title: "Length", defval: 14 }],
  triggers: [{ id: "alert#0", kind: "alert", title: "Long entry", line: 4 }],
  error: null,
};
const BROKEN = { ok: false, hash: "", title: "", overlay: false, inputs: [], triggers: [], error: { kind: "syntax", message: "<b>unexpected</b> token", line: 3, col: 7 } };

let fake: FakeShell;
let status: typeof BASE_STATUS;
let root: Root | null = null;
let host: HTMLDivElement;

beforeEach(() => {
  // The compile pause and the pair minimums' pause run on a faked clock, which
  // the waits move on: no test sleeps through them.
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  resetControls();
  resetUndoQueue();
  status = { ...BASE_STATUS };
  fake = installFakeShell({
    ...QUIET_DESK,
    bot_status: () => status,
    pine_default_config: { kind: "pine", exchangeId: "binance", mode: "paper", maxPositions: 1, leverage: 1, symbols: [], sizing: "fixed", capital: 20 },
    pine_compile: (a: { source: string }) => (a.source.includes("broken") ? BROKEN : GOOD),
    bot_configure: (a: { config: Record<string, unknown> }) => {
      status = { ...status, pine: a.config };
      return status;
    },
    pine_status: { halted: null, opensToday: 1, maxOpensPerDay: 20, pending: 0, failedInARow: 0, nextBarClose: null, symbols: [] },
    pine_results: [],
    tv_symbol_minimum: (a: { symbol: string }) => ({ symbol: a.symbol, status: "ok", minUsdt: 5 }),
    trades_list: [],
    trades_stats: { totalTrades: 0, wins: 0, losses: 0, netPnlQuote: 0, todayPnlQuote: 0 },
    trades_stats_by_bot: [],
  });
  host = document.createElement("div");
  document.body.appendChild(host);
});

afterEach(async () => {
  await tearDown(root, host, fake);
  root = null;
  vi.useRealTimers();
});

const vault = { credentials: [], keysLoaded: 1, status: { state: "unlocked" } } as unknown as VaultStore;
const settle = settler(20);

async function show() {
  Object.defineProperty(window, "innerWidth", { value: 1400, configurable: true });
  routeTo("#/bots/pine");
  root = await renderInDesk(host, <PineBotPage />, vault);
  // Loaded: the form stands on the saved bot's script, or a new bot's form asked for the defaults.
  const saved = (status.pine?.pine as { script?: string } | undefined)?.script;
  const script = () => [...host.querySelectorAll("textarea")].find((a) => a.labels?.[0]?.textContent === "Zaru-daza script")?.value;
  await settle(() => (saved === undefined ? fake.calls.some((c) => c.name === "pine_default_config") : script() === saved));
}

const field = (label: string) => {
  const l = [...host.querySelectorAll("label")].find((x) => x.textContent === label)!;
  return document.getElementById(l.htmlFor) as HTMLInputElement & HTMLTextAreaElement & HTMLSelectElement;
};
async function typeScript(text: string) {
  // The page's one text area, whatever the language calls it.
  const area = host.querySelector("textarea")!;
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(area, text);
    area.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
async function choose(select: HTMLSelectElement, value: string) {
  await act(async () => {
    select.value = value;
    select.dispatchEvent(new Event("change", { bubbles: true }));
  });
}
const compileLine = () => host.querySelector(".oe-pine__compile")?.textContent ?? "";
const compiles = () => fake.calls.filter((c) => c.name === "pine_compile").length;

describe("Pine bot page", () => {
  it("compiles after the pause, keeps the last inputs through an error, and shows the error as text", async () => {
    await show();
    expect(compileLine()).toBe("No script yet.");
    await typeScript("//@version=5\nindicator('x')");
    expect(compileLine()).toBe("Compiling…");
    await settle(() => compileLine().includes("Compiles"));
    expect(compiles()).toBe(1);
    expect(compileLine()).toContain("Cross on the price chart · 1 input · 1 trigger");
    expect(host.textContent).toContain("0123456789ab");

    await typeScript("broken script");
    await settle(() => compileLine().includes("error at line"));
    expect(compileLine()).toBe("Syntax error at line 3:7: <b>unexpected</b> token");
    expect(host.querySelector(".oe-pine__compile b")).toBeNull();
    // The inputs and triggers of the last good compile stay while the script is fixed.
    expect(field("Length")).toBeTruthy();
    expect(field("Long entry")).toBeTruthy();
  });

  // The summary counts in the language's forms: Russian has three for whole numbers.
  it.each([
    ["en", 1, "1 input · 1 trigger"],
    ["en", 2, "2 inputs · 2 triggers"],
    ["en", 5, "5 inputs · 5 triggers"],
    ["ru", 1, "1 параметр · 1 триггер"],
    ["ru", 2, "2 параметра · 2 триггера"],
    ["ru", 5, "5 параметров · 5 триггеров"],
  ])("in %s, %i of each are summed up as %j", async (lang, n, said) => {
    const many = {
      ...GOOD,
      inputs: Array.from({ length: n }, (_, i) => ({ id: i, kind: "int", title: `Length ${i}`, defval: 14 })),
      triggers: Array.from({ length: n }, (_, i) => ({ id: `alert#${i}`, kind: "alert", title: `Entry ${i}`, line: 4 + i })),
    };
    fake.answers.pine_compile = many;
    await act(async () => {
      await changeLanguage(lang);
    });
    try {
      await show();
      await typeScript("//@version=5\nindicator('x')");
      await settle(() => host.querySelector(".oe-pine__compile .oe-chip") !== null);
      expect(compileLine().endsWith(` · ${said}`)).toBe(true);
    } finally {
      await act(async () => {
        await changeLanguage("en");
      });
    }
  });

  it("blocks Save while every trigger is on Ignore, then saves the mapped trigger and no default override", async () => {
    await show();
    await typeScript("//@version=5\nindicator('x')");
    await settle(() => compileLine().includes("Compiles"));
    await typeInto(field("Pairs"), "btcusdt");
    const save = () => [...host.querySelectorAll("button")].find((b) => b.textContent === "Save") as HTMLButtonElement;
    expect(save().disabled).toBe(true);
    expect(host.querySelector(".oe-pine__banner[data-tone='warn'][role='alert']")?.textContent).toContain("Map at least one trigger");
    await choose(field("Long entry"), "buy");
    await typeInto(field("Length"), "14");
    expect(save().disabled).toBe(false);
    await act(async () => save().click());
    await settle(() => fake.calls.some((c) => c.name === "bot_configure"));
    const config = (fake.calls.find((c) => c.name === "bot_configure")!.args as { config: Record<string, any> }).config;
    expect(config).toMatchObject({ kind: "pine", symbols: ["BTCUSDT"], sizing: "fixed", exchangeId: "binance" });
    expect(config.pine).toMatchObject({ name: "Pine", scriptHash: GOOD.hash, timeframe: "1h", triggers: { "alert#0": "buy" }, inputs: {}, stopPct: 2, takeProfitPct: 4 });
  });

  it("says why a script input holds no number, and the input's description says it", async () => {
    await show();
    await typeScript("//@version=5\nindicator('x')");
    await settle(() => compileLine().includes("Compiles"));
    const length = field("Length");
    const said = () => (length.getAttribute("aria-describedby") ?? "").split(" ").map((id) => document.getElementById(id)?.textContent ?? "").join(" ");
    await typeInto(length, "abc");
    expect(length.getAttribute("aria-invalid")).toBe("true");
    expect(said()).toContain("Not a number as English writes it: for example 1,234.5.");
    await typeInto(length, "");
    expect(said()).toContain("Enter a number");
    await typeInto(length, "1,500");
    expect(said()).toContain("Read as 1500, a whole number. For a decimal, type 1.500.");
  });

  it("opens a new bot's money within the risk level's leverage and capital caps", async () => {
    fake.answers.risk_get = { limits: { level: "cautious", maxLeverage: 2, maxConcurrentPositions: 3, dailyLossLimitPct: 2 }, balance: 1000, maxCapitalQuote: 20.5 };
    await show();
    await settle(() => field("Max leverage")?.value === "2");
    expect(field("Max leverage").value).toBe("2");
    expect(field("Budget").value).toBe("60");
    // Every entry holds its size over the leverage: it must fit the capital cap.
    expect(field("Size per entry").value).toBe("40");
    expect(host.textContent).toContain("An entry at this size holds 20 USDT of margin (40 USDT at 2x); the risk level allows 20.5 USDT per position.");
    expect(host.querySelector(".oe-tvbot__banner")).toBeNull();
    await typeInto(field("Size per entry"), "45");
    expect(host.querySelector(".oe-tvbot__banner")?.textContent).toContain("Every entry would be refused: at this size it holds 22.5 USDT of margin (45 USDT at 2x)");
  });

  it("reads the results again at once on a pine:result event", async () => {
    status = { ...status, pine: { kind: "pine", mode: "paper", symbols: ["BTCUSDT"], pine: { name: "Pine", script: "x", scriptHash: "h", timeframe: "1h", stopPct: 2 } } };
    await show();
    await settle(() => fake.calls.some((c) => c.name === "pine_results"));
    await settle(() => (host.textContent ?? "").includes("No actions yet"));
    const before = fake.calls.filter((c) => c.name === "pine_results").length;
    fake.answers.pine_results = [
      { key: "k1", handledAt: Date.now(), symbol: "BTCUSDT", triggers: [{ id: "alert#0", title: "Long entry", action: "buy" }], mode: "paper", barTime: Date.now(), barClose: 100, fillPrice: 100.1, slippagePct: 0.1, outcome: "opened", note: null },
    ];
    await settle(listening(fake, "pine:result"));
    await act(async () => fake.emit("pine:result", {}));
    await settle(() => (host.textContent ?? "").includes("Long entry → Buy"));
    expect(fake.calls.filter((c) => c.name === "pine_results").length).toBe(before + 1);
    expect(host.textContent).toContain("Opened");
  });
});
