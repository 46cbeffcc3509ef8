// The presets' classification, the preset-to-settings mapping, the ghost
// track's cells, the list page and the quick start with its undo.
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { customizePath, matchesPreset, presetEvidence, presetRelation, presetToConfig, recommended, sortByEvidence, verdictGroup, type PresetView } from "../src/features/presets/logic";
import { ghostCell, recheckText } from "../src/features/presets/PresetsPage";
import { PresetsPage } from "../src/features/presets/PresetsPage";
import { PresetDetailPage, presetSettingsFacts, statusBanner } from "../src/features/presets/PresetDetailPage";
import { presetBanner } from "../src/features/presets/PresetFormHeader";
import { resetControls } from "../src/features/bots/control";
import type { VaultStore } from "../src/data/vault/store";
import { changeLanguage, t } from "../src/i18n";
import { installFakeShell, type FakeShell } from "./fakeShell";
import { inEnglish, QUIET_DESK, renderInDesk, routeTo, settler, tearDown } from "./harness/page";
import { blank, type Some } from "./harness/records";

inEnglish();

const CONFIG = {
  schemaVersion: 1,
  name: "DCA Long Classic",
  exchangeId: "binance",
  market: "futures",
  symbol: "",
  side: "long",
  budget: 1000,
  leverage: 1,
  start: { type: "immediately" },
  restart: { cooldownMin: 0, afterLiquidation: false },
  maxDrawdownPct: null,
  pauseOnBtcBreak: false,
  portfolioBreaker: false,
  params: { kind: "dca", baseWeight: 1, safetyWeight: 1, maxSo: 8, soStepPct: 2.5, stepScale: 1.3, volumeScale: 1.4, tpPct: 2 },
  presetId: "dca_long_classic",
};

const preset = (id: string, over: Some<PresetView> = {}): PresetView =>
  ({
    id,
    verdict: "failed",
    failReasons: ["negativeSplit"],
    situation: "bullMajors",
    note: null,
    config: structuredClone(CONFIG),
    capitalModel: "botPerSymbolMonth",
    universe: { rule: "topUsdtPerpsByQuoteVolume", rankFrom: 1, topN: 5, volumeWindowDays: 30, reselect: "monthly", exclude: [] },
    history: {},
    minBudget: 41.2,
    historyStopRule: "current",
    ...over,
  }) as PresetView;

describe("preset classification", () => {
  it.each<[string, Some<PresetView>, string, string]>([
    ["dca_long_classic", { verdict: "presetReady", failReasons: [] }, "passed", "proven"],
    ["dca_long_safe", { verdict: "underReview", failReasons: [] }, "review", "experimental"],
    ["dca_long_classic", { verdict: "presetReady", failReasons: [], history: { recheck: { testWindowEnd: "2026-10-31", partialMonth: "2026-11", partialMonthDays: 12, partialMonthMeanPct: -0.4 } } }, "review", "proven"],
    ["grid_short", {}, "failed", "experimental"],
  ])("%s %j → group %s, %s", (id, over, group, evidence) => {
    const p = preset(id, over);
    expect(verdictGroup(p)).toBe(group);
    expect(presetEvidence(p)).toBe(evidence);
  });

  // The end of the first test's window is a date as the page writes dates, never the back end's year-month-day.
  it.each([
    ["en", "Oct 31", "Oct 31, 2026"],
    ["de", "31. Okt.", "31. Okt. 2026"],
    ["tr", "31 Eki", "31 Eki 2026"],
  ])("in %s the recheck names its window's end as %j and %j", async (lang, day, date) => {
    const p = preset("dca_long_classic", { verdict: "presetReady", failReasons: [], history: { recheck: { testWindowEnd: "2026-10-31", partialMonth: "2026-11", partialMonthDays: 12, partialMonthMeanPct: -0.4 } } });
    await changeLanguage(lang);
    try {
      const said = [recheckText(t, p), statusBanner(t, p)?.text ?? ""];
      expect(said[0]).toContain(day);
      expect(said[1]).toContain(date);
      expect(said.join(" ")).not.toContain("2026-10-31");
    } finally {
      await changeLanguage("en");
    }
  });

  it("proven presets lead in their order, the rest keep theirs; an under-review proven id is never recommended", () => {
    const list = [preset("grid_short"), preset("dca_long_safe", { verdict: "presetReady" }), preset("dca_long_quick"), preset("dca_long_classic", { verdict: "underReview" })];
    expect(sortByEvidence(list).map((p) => p.id)).toEqual(["dca_long_safe", "grid_short", "dca_long_quick", "dca_long_classic"]);
    expect(recommended(list)?.id).toBe("dca_long_safe");
    expect(recommended([list[3]])).toBeNull();
  });

  it("maps a preset to settings: its kind only, a BTC-only preset on BTCUSDT only, else the pair asked", () => {
    const p = preset("dca_long_classic");
    expect(presetToConfig(p, "dca", "ETHUSDT")).toMatchObject({ symbol: "ETHUSDT", presetId: "dca_long_classic" });
    expect(presetToConfig(p, "dca", null).symbol).toBe("BTCUSDT");
    expect(() => presetToConfig(p, "grid", null)).toThrow("Preset dca_long_classic is for another bot type.");
    const btc = preset("dca_long_btc", { universe: { rule: "btcOnly", topN: 1 } });
    expect(() => presetToConfig(btc, "dca", "ETHUSDT")).toThrow("Preset dca_long_btc runs on BTCUSDT only, not on ETHUSDT.");
    expect(presetToConfig(btc, "dca", null).symbol).toBe("BTCUSDT");
    expect(customizePath(btc, "ETHUSDT")).toBe("/bots/dca/new?preset=dca_long_btc&symbol=ETHUSDT");
  });

  it("a changed setting other than name and budget breaks the preset match", () => {
    const p = preset("dca_long_classic");
    const c = presetToConfig(p, "dca", "ETHUSDT");
    expect(matchesPreset({ ...c, name: "Mine", budget: 80 }, p)).toBe(true);
    expect(matchesPreset({ ...c, params: { ...c.params, tpPct: 2.5 } as never }, p)).toBe(false);
    expect(presetBanner(t, { ...c, leverage: 2 }, p, null).text).toContain("Changed from preset DCA Long Classic");
  });

  it("fewer safety orders, as a budget fit leaves them, keep the preset; more, or another change, do not", () => {
    const p = preset("dca_long_classic");
    const c = presetToConfig(p, "dca", "ETHUSDT");
    const so = (c.params as { maxSo: number }).maxSo;
    const withSo = (n: number, over = {}) => ({ ...c, params: { ...c.params, maxSo: n, ...over } as never });
    expect(presetRelation(c, p)).toBe("same");
    expect(presetRelation(withSo(so - 1), p)).toBe("fewer");
    expect(presetRelation(withSo(0), p)).toBe("fewer");
    expect(presetRelation(withSo(so + 1), p)).toBe("changed");
    expect(presetRelation(withSo(so - 1, { tpPct: 9 }), p)).toBe("changed");
    expect(presetBanner(t, withSo(1), p, null)).toEqual({ text: expect.stringContaining(`From preset DCA Long Classic, fitted to the budget: 1 safety order instead of ${so}.`), warn: true });
  });

  it("a ghost track of 12.9 days of 30 fills the cell with 12 and 30 and colours nothing", () => {
    const g = blank("PresetsLive", { t0: "2026-12-01T00:00:00Z", updatedAt: "2026-12-13T22:00:00Z", days: 12.9, minDaysForRanking: 30, templates: [blank("LiveTemplate", { id: "x", returnPct: 3.1, bots: 5, cycles: 9, openCycles: 1 })] });
    expect(ghostCell(t, g, "x")).toEqual({ text: "12/30 d" });
    expect(ghostCell(t, { ...g, days: 31 }, "x")).toEqual({ text: "+3.10%", tone: "up" });
    expect(ghostCell(t, g, "other").text).toBe("—");
  });
});

describe("a grid preset's settings", () => {
  it.each([
    ["arith", "Arithmetic"],
    ["geom", "Geometric"],
  ] as const)("spacing %s reads %s", (spacing, text) => {
    const p = preset("grid_x", { config: blank("StrategyConfig", { params: { kind: "grid", spacing } }) });
    const row = presetSettingsFacts(t, p).find((r) => r.label === t("strategyForm.field.spacing"));
    expect(row?.value).toBe(text);
  });
});

let fake: FakeShell;
let host: HTMLDivElement;
let root: Root | null = null;
const vault = { credentials: [], keysLoaded: 1, status: { state: "unlocked" } } as unknown as VaultStore;
const settle = settler(25);
const ID = "sb_quickbot2345";
const PRESETS = [preset("grid_short", { config: { ...structuredClone(CONFIG), name: "Grid Short", params: { kind: "grid", range: { type: "relative", lowerPct: 10, upperPct: 10 }, nGrids: 20, spacing: "geom" } } as never }), preset("dca_long_classic", { verdict: "presetReady", failReasons: [] }), preset("dca_long_quick")];

describe("presets pages", () => {
  beforeEach(() => {
    resetControls();
    fake = installFakeShell({
      ...QUIET_DESK,
      strategy_list: [],
      strategy_risk_get: { balance: 1000, budgetCapPct: 50, reservedBudget: 0, portfolioDdPct: 20, tripped: false, maxLeverage: 5 },
      strategy_presets: PRESETS,
      presets_live: () => {
        throw "presetsLiveUnavailable";
      },
      strategy_budget_floor: { minBudget: 41.2, minOrder: 5, orders: 9 },
      strategy_create: (a: { config: { name: string } }) => ({ id: ID, name: a.config.name }),
      strategy_start: { id: ID },
      strategy_stop: { id: ID },
      strategy_detail: { view: { id: ID, acceptingNewCycles: false, openCycle: null, runState: "stopped" }, config: CONFIG },
      strategy_archive: null,
    });
    host = document.createElement("div");
    document.body.appendChild(host);
  });
  afterEach(async () => {
    await tearDown(root, host, fake);
    root = null;
  });
  const button = (text: string) => [...host.querySelectorAll("button")].find((b) => b.textContent === text) as HTMLButtonElement | undefined;

  it("the DCA filter shows the proven pick first, recommends it, and says the ghost track did not answer", async () => {
    routeTo("#/presets?type=dca");
    root = await renderInDesk(host, <PresetsPage />, vault);
    await settle(() => !!host.textContent?.includes("Recommended: DCA Long Classic"));
    const names = [...host.querySelectorAll(".oe-presetname a")].map((a) => a.textContent);
    expect(names).toEqual(["DCA Long Classic", "DCA Long Quick"]);
    expect(host.textContent).toContain("vorloweb did not answer");
    expect(host.textContent).not.toContain("Grid Short");
  });

  it("Use preset creates a paper bot fitted to the room, starts it, and Undo stops and deletes it", async () => {
    routeTo("#/presets");
    root = await renderInDesk(host, <PresetsPage />, vault);
    await settle(() => !!button("Use DCA Long Classic"));
    await act(async () => button("Use DCA Long Classic")!.click());
    await settle(() => !!host.textContent?.includes("created on paper"));
    const created = fake.calls.find((c) => c.name === "strategy_create")?.args as { config: { name: string; budget: number; presetId: string; symbol: string } };
    expect(created.config).toMatchObject({ name: "DCA Long Classic", budget: 500, presetId: "dca_long_classic", symbol: "BTCUSDT" });
    expect(fake.calls.some((c) => c.name === "strategy_start")).toBe(true);
    expect(host.textContent).toContain("DCA Long Classic created on paper with 500 USDT and running.");
    await act(async () => button("Undo")!.click());
    await settle(() => !!host.textContent?.includes("paused and deleted"));
    expect(fake.calls.map((c) => c.name)).toEqual(expect.arrayContaining(["strategy_stop", "strategy_archive"]));
  });

  it("the quick start's line keeps its text key and is written again in the language switched to", async () => {
    routeTo("#/presets");
    root = await renderInDesk(host, <PresetsPage />, vault);
    await settle(() => !!button("Use DCA Long Classic"));
    await act(async () => button("Use DCA Long Classic")!.click());
    await settle(() => !!host.textContent?.includes("created on paper"));
    try {
      await act(async () => void (await changeLanguage("de")));
      await settle(() => !!host.querySelector(".oe-controlmsg")?.textContent?.includes("auf Papier"));
      const line = host.querySelector(".oe-controlmsg")!;
      expect(line.textContent).toContain(t("strategy.preset.quick.created", { name: t("strategy.preset.names.dca_long_classic"), budget: "500 USDT" }));
      expect(line.querySelector("a")?.textContent).toBe(t("strategy.preset.quick.open"));
      expect(line.textContent).not.toContain("created on paper");
    } finally {
      await act(async () => void (await changeLanguage("en")));
    }
  });

  it("Undo after the bot opened a cycle leaves it paused and says so", async () => {
    fake.answers.strategy_detail = { view: { id: ID, acceptingNewCycles: false, openCycle: { seq: 1 }, runState: "inCycle" }, config: CONFIG };
    routeTo("#/presets");
    root = await renderInDesk(host, <PresetsPage />, vault);
    await settle(() => !!button("Use DCA Long Classic"));
    await act(async () => button("Use DCA Long Classic")!.click());
    await settle(() => !!button("Undo"));
    await act(async () => button("Undo")!.click());
    await settle(() => !!host.textContent?.includes("is paused but was not deleted"));
    expect(fake.calls.some((c) => c.name === "strategy_archive")).toBe(false);
  });

  it("a preset that cannot fit the free room creates nothing and names the least budget", async () => {
    fake.answers.strategy_risk_get = { balance: 100, budgetCapPct: 20, reservedBudget: 0, portfolioDdPct: 20, tripped: false, maxLeverage: 5 };
    fake.answers.strategy_budget_floor = { minBudget: 41.2, minOrder: 5, orders: 9 };
    routeTo("#/presets");
    root = await renderInDesk(host, <PresetsPage />, vault);
    await settle(() => !!button("Use DCA Long Classic"));
    await act(async () => button("Use DCA Long Classic")!.click());
    await settle(() => !!host.textContent?.includes("does not fit"));
    expect(host.textContent).toContain("DCA Long Classic does not fit the budget your risk level leaves free: even with the fewest orders it needs at least 41.2 USDT.");
    expect(fake.calls.some((c) => c.name === "strategy_create")).toBe(false);
  });

  it("a preset page without a stored study says so, and an unknown id is not found", async () => {
    routeTo("#/presets/dca_long_classic");
    root = await renderInDesk(host, <PresetDetailPage presetId="dca_long_classic" />, vault);
    await settle(() => !!host.textContent?.includes("No stored study in this build"));
    expect(host.textContent).toContain("Minimum budget");
    expect(host.textContent).toContain("41.20 USDT");
    try {
      await act(async () => void (await changeLanguage("de")));
      await settle(() => !!host.textContent?.includes("Mindestbudget"));
      expect(host.textContent).toContain("41,20 USDT");
    } finally {
      await act(async () => void (await changeLanguage("en")));
    }
    await tearDown(root, host, null);
    host = document.createElement("div");
    document.body.appendChild(host);
    root = await renderInDesk(host, <PresetDetailPage presetId="nope" />, vault);
    await settle(() => !!host.textContent?.includes("Preset nope not found"));
  });
});
