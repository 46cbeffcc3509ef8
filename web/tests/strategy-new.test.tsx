// The new-bot page of a DCA or grid bot against a fake shell: it opens from the
// defaults, creates a bot stopped or started on paper, and lands on its page.
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { StrategyNewPage } from "../src/features/strategylist/StrategyNewPage";
import type { VaultStore } from "../src/data/vault/store";
import { navigate } from "../src/router/router";
import { installFakeShell, type FakeShell } from "./fakeShell";
import { inEnglish, quiet, QUIET_DESK, renderInDesk, routeTo, settler, tearDown, typeInto } from "./harness/page";

inEnglish();

const DEFAULT = {
  schemaVersion: 1,
  name: "",
  exchangeId: "binance",
  market: "futures",
  symbol: "BTCUSDT",
  side: "long",
  budget: 50,
  leverage: 1,
  start: { type: "immediately" },
  restart: { cooldownMin: 0, maxCycles: null, afterStop: "pause", afterLiquidation: false, priceBand: null, endAtMs: null },
  maxDrawdownPct: 25,
  pauseOnBtcBreak: false,
  portfolioBreaker: true,
  params: { kind: "dca", baseOrder: null, safetyOrder: null, baseWeight: 1, safetyWeight: 1, maxSo: 5, soStepPct: 1, stepScale: 1.2, volumeScale: 1, tpPct: 1.5, trailingPct: null, slPct: 8, maxDurationMin: null },
  presetId: null,
};
const PREVIEW = { referencePrice: 60000, requiredCapital: 75, minBudget: 73.2, warnings: [], error: null, dca: { maxCoveragePct: 6, rungs: [] } };
const ID = "sb_newbot234567";

let fake: FakeShell;
let host: HTMLDivElement;
let root: Root | null = null;
const vault = { credentials: [], keysLoaded: 1, status: { state: "unlocked" } } as unknown as VaultStore;
const settle = settler(25);

beforeEach(() => {
  fake = installFakeShell({
    ...QUIET_DESK,
    strategy_list: [],
    strategy_risk_get: { balance: 1000, budgetCapPct: 50, reservedBudget: 0, portfolioDdPct: 20, tripped: false, maxLeverage: 5 },
    strategy_default: () => structuredClone(DEFAULT),
    strategy_preview: PREVIEW,
    strategy_budget_floor: { minBudget: 73.2, minOrder: 5, orders: 6, symbolRules: "ok" },
    exchange_symbols: ["BTCUSDT", "ETHUSDT"],
    strategy_create: (a: { config: { name: string } }) => ({ id: ID, name: a.config.name }),
    strategy_start: { id: ID },
  });
  host = document.createElement("div");
  document.body.appendChild(host);
});

afterEach(async () => {
  await tearDown(root, host, fake);
  root = null;
});

const button = (text: string) => [...host.querySelectorAll("button")].find((b) => b.textContent === text) as HTMLButtonElement | undefined;
const created = () => fake.calls.find((c) => c.name === "strategy_create")?.args as { config: typeof DEFAULT } | undefined;
const labelled = (label: string) => {
  const l = [...host.querySelectorAll("label")].find((x) => x.textContent?.startsWith(label));
  return (l?.querySelector("input") ?? document.getElementById(l?.htmlFor ?? "")) as HTMLInputElement;
};

/**
 * A changed form asks before it is left; "Discard changes" leaves it for the
 * page asked for. Its confirmation is the dialog's own: it neither saves the
 * bot nor lets the browser submit a form (which reloads the page).
 */
async function discardLeaves() {
  await typeInto(labelled("Name"), "Changed name");
  let moved = true;
  await act(async () => {
    moved = navigate("/dashboard");
  });
  expect(moved).toBe(false);
  const discard = [...document.querySelectorAll('[role="alertdialog"] button')].find((b) => b.textContent === "Discard changes") as HTMLButtonElement;
  expect(discard).toBeDefined();
  const submits: { form: string; cancelled: boolean }[] = [];
  const seen = (e: Event) => submits.push({ form: (e.target as HTMLElement).className, cancelled: e.defaultPrevented });
  window.addEventListener("submit", seen);
  try {
    await act(async () => discard.click());
    await settle(() => window.location.hash === "#/dashboard");
  } finally {
    window.removeEventListener("submit", seen);
  }
  expect(window.location.hash).toBe("#/dashboard");
  expect(submits.filter((s) => !s.cancelled)).toEqual([]);
  expect(submits.map((s) => s.form)).not.toContain("oe-sform");
  expect(created()).toBeUndefined();
}

async function open(hash: string) {
  routeTo(hash);
  root = await renderInDesk(host, <StrategyNewPage kind="dca" />, vault);
  await settle(() => button("Create and start")?.disabled === false);
}

describe("new DCA bot", () => {
  it("opens on the defaults named for the pair, with the budget raised to the stepped minimum, and creates it stopped", async () => {
    await open("#/bots/dca/new?symbol=eth-usdt");
    expect(fake.calls.find((c) => c.name === "strategy_default")?.args).toEqual({ kind: "dca", exchangeId: "binance", symbol: "ETHUSDT" });
    expect((host.querySelector('input[value="DCA ETHUSDT #1"]') as HTMLInputElement | null)?.value).toBe("DCA ETHUSDT #1");
    expect(host.textContent).toContain("Minimum 73.2 USDT · orders: 6, smallest 5 USDT");
    await act(async () => button("Create bot")!.click());
    await settle(() => window.location.hash.startsWith(`#/bots/${ID}`));
    expect(created()?.config).toMatchObject({ name: "DCA ETHUSDT #1", budget: 75 });
    expect(fake.calls.some((c) => c.name === "strategy_start")).toBe(false);
    expect(window.location.hash).toBe(`#/bots/${ID}`);
  });

  it("Discard changes leaves for the page asked for and saves nothing", async () => {
    await open("#/bots/dca/new");
    await discardLeaves();
  });

  it("create and start starts the new bot on paper", async () => {
    await open("#/bots/dca/new");
    await act(async () => button("Create and start")!.click());
    await settle(() => window.location.hash.startsWith(`#/bots/${ID}`));
    expect(fake.calls.find((c) => c.name === "strategy_start")?.args).toEqual({ id: ID });
    expect(window.location.hash).toBe(`#/bots/${ID}`);
  });

  it("a start that fails lands on the bot's page with the error", async () => {
    fake.answers.strategy_start = () => {
      throw "priceUnavailable";
    };
    await open("#/bots/dca/new");
    await act(async () => button("Create and start")!.click());
    await settle(() => window.location.hash.startsWith(`#/bots/${ID}`));
    expect(decodeURIComponent(window.location.hash)).toContain("?err=No price for this pair yet.");
  });

  it("a refused create stays on the form with the refusal, and a missing command never shows raw", async () => {
    fake.answers.strategy_create = () => {
      throw "Command strategy_create not found";
    };
    await open("#/bots/dca/new");
    await act(async () => button("Create bot")!.click());
    await settle(() => !!host.querySelector('[role="alert"]'));
    expect(host.textContent).toContain("This part of the app does not answer yet.");
    expect(host.textContent).not.toContain("not found");
    expect(window.location.hash).toBe("#/bots/dca/new");
  });

  it("a verdict on the pair shows under Pair and blocks creating", async () => {
    fake.answers.strategy_preview = { ...PREVIEW, error: { code: "symbolInvalid", field: "symbol", detail: null } };
    routeTo("#/bots/dca/new");
    root = await renderInDesk(host, <StrategyNewPage kind="dca" />, vault);
    await settle(() => !!host.textContent?.includes("This pair is not traded on this market."));
    expect(host.textContent).toContain("Create and start is off. This pair is not traded on this market.");
    expect(button("Create bot")?.disabled).toBe(true);
  });

  // A refusal names the rule that failed: a take profit of 150.5 % is over its 100 %, not under 0.
  it.each([
    ["tpInvalid", "tpPct", "Take profit", "The take profit must be above 0 and at most 100% (below 100% for a short)."],
    ["stepScaleInvalid", "stepScale", "Safety order step scale", "The step scale must be from 1 to 10."],
  ])("a verdict %s shows its rule under the field", async (code, field, label, text) => {
    fake.answers.strategy_preview = { ...PREVIEW, error: { code, field, detail: null } };
    routeTo("#/bots/dca/new");
    root = await renderInDesk(host, <StrategyNewPage kind="dca" />, vault);
    await settle(() => !!host.textContent?.includes(text));
    const at = labelled(label).closest(".oe-field");
    expect(at?.querySelector(".oe-field__error")?.textContent).toBe(text);
    expect(button("Create bot")?.disabled).toBe(true);
  });

  it("cloning a bot of the other kind says the bot is not found", async () => {
    fake.answers.strategy_detail = { config: { ...DEFAULT, params: { kind: "grid" } } };
    routeTo("#/bots/dca/new?from=sb_gridbot23456");
    root = await renderInDesk(host, <StrategyNewPage kind="dca" />, vault);
    await settle(() => !!host.textContent?.includes("Bot not found"));
    expect(host.textContent).toContain("Bot not found");
  });

  it("the range guard opens at 80 % and 120 % of the reference price and an end time a week out, both sent with the bot", async () => {
    await open("#/bots/dca/new");
    const check = (label: string) => [...host.querySelectorAll("label")].find((l) => l.textContent?.startsWith(label))?.querySelector("input") as HTMLInputElement;
    await act(async () => check("Price range guard").click());
    const before = Date.now();
    await act(async () => check("End time").click());
    await settle(() => button("Create bot")?.disabled === false);
    await act(async () => button("Create bot")!.click());
    await settle(() => !!created());
    const restart = created()!.config.restart as unknown as { priceBand: number[]; endAtMs: number };
    expect(restart.priceBand).toEqual([48000, 72000]);
    expect(restart.endAtMs).toBeGreaterThanOrEqual(before + 7 * 86_400_000);
    expect(restart.endAtMs).toBeLessThan(before + 7 * 86_400_000 + 60_000);
  });

  it("a budget typed below the minimum the form shows is not created, nor started with", async () => {
    await open("#/bots/dca/new");
    await typeInto(labelled("Budget"), "60");
    await settle(() => button("Create bot")?.disabled === true && !!host.textContent?.includes("Create and start is off. Minimum 73.2 USDT."));
    expect(host.textContent).toContain("Minimum 73.2 USDT needed: split over 6 orders, the smallest falls under 5 USDT");
    expect(button("Create and start")?.disabled).toBe(true);
    await typeInto(labelled("Budget"), "75");
    await settle(() => button("Create bot")?.disabled === false);
  });

  it("a budget over the free room shows the cap block with the running bots", async () => {
    fake.answers.strategy_list = [{ id: "sb_other2345678", kind: "grid", name: "Big grid", budget: 480, acceptingNewCycles: true, runState: "armed", openCycle: null, createdAt: 1 }];
    fake.answers.strategy_risk_get = { balance: 1000, budgetCapPct: 50, reservedBudget: 480, portfolioDdPct: 20, tripped: false, maxLeverage: 5 };
    routeTo("#/bots/dca/new");
    root = await renderInDesk(host, <StrategyNewPage kind="dca" />, vault);
    await settle(() => !!host.textContent?.includes("reserved by 1 running bot"));
    expect(host.textContent).toContain("Budget cap: 480 of 500 USDT reserved by 1 running bot (Big grid 480 USDT)");
  });

  it("from a preset: the form says the settings match it and the bot keeps its link; a changed setting drops it", async () => {
    fake.answers.strategy_presets = [{ id: "dca_long_classic", verdict: "presetReady", failReasons: [], situation: "bullMajors", config: { ...DEFAULT, name: "DCA Long Classic", presetId: "dca_long_classic" }, capitalModel: "botPerSymbolMonth", universe: { rule: "topUsdtPerpsByQuoteVolume", topN: 5, volumeWindowDays: 30 }, history: {}, historyStopRule: "current" }];
    await open("#/bots/dca/new?preset=dca_long_classic&symbol=ETHUSDT");
    expect(host.textContent).toContain("From preset DCA Long Classic: settings match its historical simulation, run on Top 5 USDT perpetuals by 30-day quote volume.");
    await act(async () => button("Create bot")!.click());
    await settle(() => !!created());
    expect(created()!.config).toMatchObject({ symbol: "ETHUSDT", presetId: "dca_long_classic" });
  });

  it("from a preset fitted to the free budget with fewer safety orders: the form says so and the bot keeps its link", async () => {
    const classic = { ...DEFAULT, name: "DCA Long Classic", presetId: "dca_long_classic", budget: 1000, params: { ...DEFAULT.params, maxSo: 8 } };
    fake.answers.strategy_presets = [{ id: "dca_long_classic", verdict: "presetReady", failReasons: [], situation: "bullMajors", config: classic, capitalModel: "botPerSymbolMonth", universe: { rule: "topUsdtPerpsByQuoteVolume", topN: 5, volumeWindowDays: 30 }, history: {}, historyStopRule: "current" }];
    fake.answers.strategy_risk_get = { balance: 1000, budgetCapPct: 20, reservedBudget: 0, portfolioDdPct: 20, tripped: false, maxLeverage: 5 };
    // 65 USDT a safety order: 200 USDT holds the base and two.
    fake.answers.strategy_budget_floor = (a: { config: { params: { maxSo: number } } }) => ({ minBudget: 65 * (a.config.params.maxSo + 1), minOrder: 5, orders: a.config.params.maxSo + 1, symbolRules: "ok" });
    await open("#/bots/dca/new?preset=dca_long_classic&symbol=ETHUSDT");
    expect(host.textContent).toContain("From preset DCA Long Classic, fitted to the budget: 2 safety orders instead of 8.");
    await act(async () => button("Create bot")!.click());
    await settle(() => !!created());
    expect(created()!.config).toMatchObject({ budget: 200, presetId: "dca_long_classic", params: { maxSo: 2 } });
  });

  describe("live creation", () => {
    const keyed = { credentials: [{ exchangeId: "binance", label: "main", permission: "tradeOnly" }], keysLoaded: 1, status: { state: "unlocked" } } as unknown as VaultStore;
    const TERMS = { venue: "binance", marginAtRiskUsdt: 42, maxNotionalUsdt: 75, leverage: 1, positions: 1, pilotCount: 3, pilotNotionalUsdt: 100 };
    const openLive = async () => {
      fake.answers.strategy_live_terms = TERMS;
      fake.answers.strategy_create_live = (a: { config: { name: string } }) => ({ id: ID, name: a.config.name });
      routeTo("#/bots/dca/new");
      root = await renderInDesk(host, <StrategyNewPage kind="dca" />, keyed);
      await settle(() => button("Create and start")?.disabled === false);
      const live = host.querySelectorAll(".oe-livemode .oe-seg__opt")[1] as HTMLButtonElement;
      await act(async () => live.click());
      await settle(() => !!host.textContent?.includes("Live needs"));
      await act(async () => button("Create and start")!.click());
      await settle(() => !!document.body.textContent?.includes("New Live bot:"));
    };

    it("a cancelled terms dialog creates nothing", async () => {
      await openLive();
      expect(document.body.textContent).toContain("New Live bot: DCA BTCUSDT #1");
      const cancel = [...document.querySelectorAll("button")].find((b) => b.textContent === "Cancel" && b.closest('[role="alertdialog"], [role="dialog"]'))!;
      await act(async () => cancel.click());
      await settle(() => !document.querySelector('[role="alertdialog"], [role="dialog"]'));
      expect(fake.calls.some((c) => c.name === "strategy_create_live" || c.name === "strategy_create")).toBe(false);
      expect(window.location.hash).toBe("#/bots/dca/new");
    });

    it("typing LIVE creates the bot live with the terms' money at risk, then starts it", async () => {
      await openLive();
      const word = document.querySelector('[role="alertdialog"] input, [role="dialog"] input') as HTMLInputElement;
      await typeInto(word, "LIVE");
      const confirm = [...document.querySelectorAll("button")].find((b) => b.textContent === "Create and start Live")!;
      await act(async () => confirm.click());
      await settle(() => window.location.hash.startsWith(`#/bots/${ID}`));
      expect(fake.calls.find((c) => c.name === "strategy_create_live")?.args).toMatchObject({ confirmation: "LIVE", venue: "binance", atRiskUsdt: 42 });
      expect(fake.calls.some((c) => c.name === "strategy_start")).toBe(true);
    });

    it("a refused live creation shows the refusal on the form and creates nothing", async () => {
      await openLive();
      fake.answers.strategy_create_live = () => {
        throw "liveNeedsTradeKey";
      };
      const word = document.querySelector('[role="alertdialog"] input, [role="dialog"] input') as HTMLInputElement;
      await typeInto(word, "LIVE");
      await act(async () => [...document.querySelectorAll("button")].find((b) => b.textContent === "Create and start Live")!.click());
      await settle(() => !document.querySelector('[role="alertdialog"], [role="dialog"]') && !!host.querySelector('[role="alert"]'));
      expect(window.location.hash).toBe("#/bots/dca/new");
      expect(fake.calls.some((c) => c.name === "strategy_start")).toBe(false);
    });
  });
});

describe("new grid bot", () => {
  const GRID = {
    ...DEFAULT,
    side: "neutral",
    budget: 1000,
    params: { kind: "grid", range: { type: "relative", lowerPct: 8, upperPct: 8 }, nGrids: 16, spacing: "geom", stopOutPct: null, trailingUp: false, trailUpLimit: null, takeProfitPct: null, maxDurationMin: null, stopMarginPct: 20 },
  };
  // A new install's room (20 % of 1,000 USDT); BTCUSDT's orders of about 100 USDT keep even two intervals out of it.
  const floorOf = (a: { config: { symbol: string; params: { nGrids: number } } }) => {
    const order = a.config.symbol === "BTCUSDT" ? 100 : 5;
    const levels = a.config.params.nGrids + 1;
    return { minBudget: 5 * levels, paperMinBudget: order * levels, minOrder: 5, paperMinOrder: order, orders: a.config.params.nGrids, symbolRules: "ok" };
  };
  beforeEach(() => {
    fake.answers.strategy_default = (a: { symbol: string }) => ({ ...structuredClone(GRID), symbol: a.symbol });
    fake.answers.strategy_risk_get = { balance: 1000, budgetCapPct: 20, reservedBudget: 0, portfolioDdPct: 15, tripped: false, maxLeverage: 2 };
    fake.answers.strategy_budget_floor = floorOf;
    fake.answers.strategy_preview = { referencePrice: 0.2, requiredCapital: 200, minBudget: 85, warnings: [], error: null, grid: { lower: 0.18, upper: 0.22, levels: [] } };
    fake.answers.exchange_symbols = ["BTCUSDT", "ETHUSDT", "DOGEUSDT"];
  });
  const openGrid = async (hash: string) => {
    routeTo(hash);
    root = await renderInDesk(host, <StrategyNewPage kind="grid" />, vault);
    await settle(() => button("Create bot")?.disabled === false);
  };
  const field = (label: string) => {
    const l = [...host.querySelectorAll("label")].find((x) => x.textContent?.startsWith(label));
    return (l?.querySelector("input") ?? document.getElementById(l?.htmlFor ?? "")) as HTMLInputElement;
  };

  it("opens on a pair whose orders fit the room, so the untouched form creates", async () => {
    await openGrid("#/bots/grid/new");
    expect(field("Pair").value).toBe("ETHUSDT");
    expect(field("Name").value).toBe("Grid ETHUSDT #1");
    await act(async () => button("Create bot")!.click());
    await settle(() => !!created());
    expect(created()!.config).toMatchObject({ symbol: "ETHUSDT", name: "Grid ETHUSDT #1", budget: 200 });
  });

  it("the spacing shows the stored word and sends the back end's words", async () => {
    const spacing = (text: string) => [...host.querySelectorAll('[role="radiogroup"][aria-label="Spacing"] [role="radio"]')].find((b) => b.textContent === text) as HTMLButtonElement;
    fake.answers.strategy_default = (a: { symbol: string }) => ({ ...structuredClone(GRID), symbol: a.symbol, params: { ...GRID.params, spacing: "arith" } });
    await openGrid("#/bots/grid/new");
    expect(spacing("Arithmetic").getAttribute("aria-checked")).toBe("true");
    await act(async () => spacing("Geometric").click());
    expect(spacing("Geometric").getAttribute("aria-checked")).toBe("true");
    await settle(() => button("Create bot")?.disabled === false);
    await act(async () => button("Create bot")!.click());
    await settle(() => !!created());
    expect((created()!.config.params as { spacing?: string }).spacing).toBe("geom");
  });

  it("Discard changes leaves for the page asked for and saves nothing", async () => {
    await openGrid("#/bots/grid/new");
    await discardLeaves();
  });

  it("a pair asked for is kept, even when it does not fit", async () => {
    routeTo("#/bots/grid/new?symbol=BTCUSDT");
    root = await renderInDesk(host, <StrategyNewPage kind="grid" />, vault);
    await settle(() => !!field("Pair")?.value);
    expect(field("Pair").value).toBe("BTCUSDT");
  });

  it("the automatic name follows the pair until the user edits it, and Enter in Pair creates nothing", async () => {
    await openGrid("#/bots/grid/new");
    await typeInto(field("Pair"), "DOGEUSDT");
    expect(field("Name").value).toBe("Grid DOGEUSDT #1");
    await settle(() => button("Create bot")?.disabled === false && fake.calls.filter((c) => c.name === "strategy_preview").some((c) => (c.args as { config: { symbol: string } }).config.symbol === "DOGEUSDT"));
    // As a browser does: Enter in a field submits its form unless the field keeps the key.
    const enter = new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true });
    await act(async () => {
      field("Pair").dispatchEvent(enter);
      if (!enter.defaultPrevented) field("Pair").form?.requestSubmit();
    });
    await settle(quiet(fake));
    expect(created()).toBeUndefined();
    await typeInto(field("Name"), "My grid");
    await typeInto(field("Pair"), "ETHUSDT");
    expect(field("Name").value).toBe("My grid");
  });
});
