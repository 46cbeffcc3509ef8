// Strategy bots and real money against the fake shell: the control bar's
// buttons by state, arming with LIVE (nothing is armed before it is typed),
// deletion through the undo queue, and the "Real money" panel.
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { resetControls } from "../src/features/bots/control";
import { ControlMessageLine } from "../src/features/bots/ControlBar";
import { StrategyControlBar } from "../src/features/live/StrategyControlBar";
import { StrategyLivePanel } from "../src/features/live/StrategyLivePanel";
import { strategyButtons, strategyPill, useStrategyControls, useStrategyLiveViews } from "../src/features/live/strategy";
import { t } from "../src/i18n";
import type { LiveTerms, StrategyLiveView } from "../src/features/live/types";
import type { StrategyBotView } from "../src/data/strategy/types";
import type { VaultStore } from "../src/data/vault/store";
import { useDeskContext } from "../src/data/workspace/context";
import { commitUndo, pendingUndoIds, resetUndoQueue, undoEntries } from "../src/lib/undo";
import { BotsPage } from "../src/app/pages/BotsPage";
import { resetRouter } from "../src/router/router";
import { installFakeShell, type FakeShell } from "./fakeShell";
import { inEnglish, quiet, renderInDesk, routeTo, settler, tearDown, typeInto } from "./harness/page";
import { blank, type Some } from "./harness/records";
import type { StrategyConfig } from "../src/bridge/records.gen";

inEnglish();

const ID = "sb_abcdefghijkl";
const TERMS: LiveTerms = { venue: "binance", marginAtRiskUsdt: 25, maxPositionMarginUsdt: 25, maxNotionalUsdt: 75, leverage: 3, positions: 1, pilotCount: 2, pilotNotionalUsdt: 100 };
const CONFIG = blank("StrategyConfig", { name: "Dip buyer", maxDrawdownPct: 0, params: { kind: "dca", slPct: 8 } });

const bot = (over: Some<StrategyBotView> = {}): StrategyBotView =>
  blank("StrategyBotView", {
    id: ID,
    name: "Dip buyer",
    kind: "dca",
    symbol: "ETHUSDT",
    market: "futures",
    exchangeId: "binance",
    leverage: 3,
    createdAt: 1,
    runState: "stopped",
    acceptingNewCycles: false,
    openCycle: null,
    cyclesDone: 0,
    ...over,
  });

  const view = (over: Some<StrategyLiveView> = {}): StrategyLiveView =>
    blank("LiveView", {
    botId: ID,
    symbol: "ETHUSDT",
    enabled: true,
    armed: false,
    halted: null,
    venue: "binance",
    realQty: 0,
    cycles: [],
    ...over,
  });

const vault = { credentials: [{ exchangeId: "binance", permission: "tradeOnly" }], keysLoaded: 1, status: { state: "unlocked" } } as unknown as VaultStore;

let fake: FakeShell;
let root: Root | null = null;
let host: HTMLDivElement;

beforeEach(() => {
  resetControls();
  resetUndoQueue();
  host = document.createElement("div");
  document.body.appendChild(host);
});

afterEach(async () => {
  await tearDown(root, host, fake);
  root = null;
  resetUndoQueue();
});

function Bar() {
  const ctx = useDeskContext();
  const controls = useStrategyControls();
  const b = ctx.strategy.bots?.[0];
  if (!b || ctx.liveViews === null) return null;
  return (
    <>
      <StrategyControlBar bot={b} controls={controls} />
      <ControlMessageLine id={b.id} />
      {controls.dialog}
    </>
  );
}

function LivePanel({ config }: { config: StrategyConfig | null }) {
  const ctx = useDeskContext();
  const views = useStrategyLiveViews();
  const b = ctx.strategy.bots?.[0];
  if (!b || !views.loaded) return null;
  return <StrategyLivePanel bot={b} config={config} />;
}

const settle = settler(10);

async function mount(page: React.ReactNode, answers: Record<string, unknown>) {
  fake = installFakeShell({
    bot_status: { liveTradingEnabled: true, binanceIsProduction: true, futures: null, spot: null, pump: null, openPositions: [], recentSkips: [], killSwitchTripped: false, btcRegime: "normal" },
    trades_list: [],
    trades_stats: null,
    trades_stats_by_bot: [],
    strategy_risk_get: null,
    strategy_notes: [],
    strategy_pnl: { totals: null, recent: [] },
    riskview_get: null,
    get_health_snapshot: null,
    foreign_fill_status: null,
    risk_get: null,
    exchange_list: [{ id: "binance", name: "Binance", supportsFutures: true }],
    get_endpoints: null,
    app_version: "0.4.0",
    vault_touch: null,
    strategy_detail: { config: CONFIG, view: bot() },
    ...answers,
  });
  root = await renderInDesk(host, page, vault);
  await settle(() => !!host.textContent);
  await settle(quiet(fake));
}

const dialog = () => document.querySelector<HTMLFormElement>('[role="alertdialog"]');
const confirmButton = () => [...dialog()!.querySelectorAll("button")].find((b) => b.type === "submit")!;
const button = (text: string, within: ParentNode = host) => [...within.querySelectorAll("button")].find((b) => b.textContent === text);
const message = () => host.querySelector(".oe-controlmsg");
const sent = (...names: string[]) => fake.calls.filter((c) => names.includes(c.name)).map((c) => ({ name: c.name, ...c.args }));

const typeWord = (word: string) => typeInto(dialog()!.querySelector("input")!, word);

async function click(b: HTMLElement | undefined) {
  expect(b).toBeDefined();
  await act(async () => b!.click());
  await settle(quiet(fake));
}

describe("strategy bar buttons", () => {
  const ids = (b: StrategyBotView, v: StrategyLiveView | null) => strategyButtons(b, v, false).map((x) => `${x.id}:${x.label}`);
  const open = blank("OpenCycleView", { avgEntry: 1, notional: 10, unrealizedQuote: 0, openedAt: 1 });
  it.each<[string, Some<StrategyBotView>, StrategyLiveView | null, string[]]>([
    ["never started paper bot", {}, null, ["start:Start", "delete:Delete"]],
    ["started before", { cyclesDone: 3 }, null, ["start:Resume", "delete:Delete"]],
    ["running", { acceptingNewCycles: true, runState: "armed" }, null, ["pause:Pause new entries", "delete:Delete"]],
    ["needs arming, never started", {}, view(), ["start:Arm and start", "delete:Back to paper and delete"]],
    ["needs arming, started before", { cyclesDone: 1 }, view(), ["start:Arm and resume", "delete:Back to paper and delete"]],
    ["a halted mirror is not armed from the bar", { cyclesDone: 1 }, view({ halted: "liveDrift" }), ["start:Resume", "delete:Back to paper and delete"]],
    ["open paper cycle", { openCycle: open, cyclesDone: 1 }, null, ["start:Resume", "stopClose:Stop and close position"]],
    ["held after a vault reset", { openCycle: open, cyclesDone: 1 }, view({ halted: "liveKeyReplacedHeld", realQty: 0.2 }), ["start:Resume", "stopClose:Stop and close in the app only"]],
    ["ended", { runState: "dead" }, null, ["delete:Delete"]],
    ["switched off but still holding a real quantity", {}, view({ enabled: false, realQty: 0.1 }), ["start:Start", "delete:Back to paper and delete"]],
  ])("%s", (_name, over, v, want) => {
    expect(ids(bot(over), v)).toEqual(want);
  });
});

describe("strategy pill", () => {
  const open = blank("OpenCycleView", { avgEntry: 1, notional: 10, unrealizedQuote: 0, openedAt: 1 });
  it.each<[string, Some<StrategyBotView>, StrategyLiveView | null, string]>([
    ["waiting for entry", { acceptingNewCycles: true, runState: "armed" }, null, "running:Running · Waiting for entry"],
    ["in a cycle", { acceptingNewCycles: true, runState: "inCycle", openCycle: open }, null, "running:Running · In cycle"],
    ["ended", { runState: "dead" }, view({ halted: "liveDrift" }), "dead:Ended"],
    ["halted mirror", {}, view({ halted: "liveDrift" }), "error:Live halted"],
    ["needs arming", {}, view(), "needsSetup:Live: not armed, needs arming"],
    ["paused with an open cycle", { openCycle: open }, null, "closingOnly:Paused: no new entries"],
    ["after a stop-loss", { stopPause: { atMs: 1 } }, null, "needsSetup:Paused after stop-loss"],
    ["stopped", {}, null, "stopped:Stopped"],
  ])("%s", (_name, over, v, want) => {
    const p = strategyPill(bot(over), v);
    expect(`${p.status}:${t(p.labelKey)}`).toBe(want);
  });

  // A cycle that runs reduce-only on the exchange never reads as running
  // or armed; the tooltip says when mirroring resumes.
  it.each<[string, Partial<StrategyBotView>, Partial<StrategyLiveView>, string]>([
    ["restarted, not armed", { openCycle: open, runState: "inCycle" }, { reduceOnly: "notArmed", mirrorResumes: "onArm" }, "closingOnly:Reduce-only: not armed|Mirroring resumes once you arm and resume the bot, if the simulated cycle has added nothing by then; otherwise with its next cycle."],
    ["armed, bot stopped", { openCycle: open, runState: "inCycle" }, { armed: true, reduceOnly: "botStopped", mirrorResumes: "onStart" }, "closingOnly:Reduce-only: bot stopped|Mirroring resumes once you resume the bot, if the simulated cycle has added nothing by then; otherwise with its next cycle."],
    ["running, the cycle left reduce-only", { openCycle: open, runState: "inCycle", acceptingNewCycles: true }, { armed: true, reduceOnly: "cycleReduceOnly", mirrorResumes: "nextCycle" }, "closingOnly:Reduce-only this cycle|Mirroring resumes with the bot's next cycle."],
    ["a code the page does not know is not shown", { openCycle: open, runState: "inCycle", acceptingNewCycles: true }, { armed: true, reduceOnly: "somethingElse" }, "running:Running · In cycle|"],
    ["halted wins", { openCycle: open }, { armed: true, halted: "liveMismatch", reduceOnly: "botStopped" }, "error:Live halted|"],
  ])("%s", (_name, over, v, want) => {
    const p = strategyPill(bot(over), view(v));
    expect(`${p.status}:${t(p.labelKey)}|${p.tipKey ? t(p.tipKey) : ""}`).toBe(want);
  });

  // A bot that a restart left stopped says why in the list's tooltip.
  it("a stopped bot with a reason gives it as the tooltip", () => {
    const p = strategyPill(bot({ pauseReason: "riskConfigUnreadable" }), null);
    expect(`${p.status}:${t(p.labelKey)}|${p.tipKey ? t(p.tipKey) : ""}`).toBe("stopped:Stopped|Risk settings could not be read: save them on the risk page.");
  });
});

describe("arming a strategy bot", () => {
  it("asks for the terms of its configuration and venue, arms nothing before LIVE, then arms and starts", async () => {
    await mount(<Bar />, {
      strategy_list: [bot()],
      strategy_live_status: [view()],
      strategy_live_terms: TERMS,
      strategy_arm_live: [view({ armed: true })],
      strategy_start: null,
    });
    await click(button("Arm and start"));
    expect(sent("strategy_detail", "strategy_live_terms")).toEqual([
      { name: "strategy_detail", id: ID },
      { name: "strategy_live_terms", config: CONFIG, venue: "binance" },
    ]);
    expect(dialog()!.querySelector("h2")!.textContent).toBe("Arm Dip buyer for this session");
    expect(confirmButton().textContent).toBe("Arm and start");
    expect(message()!.textContent).toContain("Type LIVE in the dialog");
    await typeWord("LIVEX");
    await act(async () => dialog()!.requestSubmit());
    expect(sent("strategy_arm_live", "strategy_start")).toEqual([]);
    await typeWord("LIVE");
    await click(confirmButton());
    expect(sent("strategy_arm_live", "strategy_start")).toEqual([
      { name: "strategy_arm_live", id: ID, confirmation: "LIVE", atRiskUsdt: 25 },
      { name: "strategy_start", id: ID },
    ]);
    expect(message()!.textContent).toContain("Armed for this session and running.");
  });

  it("a refused arm closes the dialog and leaves the bot unarmed and stopped with its message", async () => {
    await mount(<Bar />, {
      strategy_list: [bot()],
      strategy_live_status: [view()],
      strategy_live_terms: TERMS,
      strategy_arm_live: () => Promise.reject("liveVaultLocked"),
      strategy_start: null,
    });
    await click(button("Arm and start"));
    await typeWord("LIVE");
    await click(confirmButton());
    expect(dialog()).toBeNull();
    expect(sent("strategy_start")).toEqual([]);
    expect(message()!.getAttribute("data-tone")).toBe("error");
    expect(message()!.querySelector("a")!.textContent).toBe("Open Exchange keys");
  });

  it("a start refused with liveArmRequired arms; without a live view it says the bot is not live", async () => {
    await mount(<Bar />, { strategy_list: [bot()], strategy_live_status: [], strategy_start: () => Promise.reject("liveArmRequired") });
    await click(button("Start"));
    expect(sent("strategy_live_terms")).toEqual([]);
    expect(message()!.textContent).toContain("This bot is not set up for real money.");
  });

  it("a held position after a vault reset blocks arming with its own item", async () => {
    await mount(<Bar />, {
      strategy_list: [bot({ cyclesDone: 1 })],
      strategy_live_status: [view({ halted: "liveKeyReplacedHeld" })],
      strategy_start: () => Promise.reject("liveArmRequired"),
    });
    await click(button("Resume"));
    expect(sent("strategy_live_terms")).toEqual([]);
    const items = [...message()!.querySelectorAll("li")].map((li) => li.textContent);
    expect(items.at(-1)).toBe(
      "✗ The vault was reset while this bot held a real position. The app sends no order for it; close it in the app only first. · Open Positions & orders → Exchange",
    );
  });

  it("a terms check that fails leaves the bot stopped with the message", async () => {
    await mount(<Bar />, { strategy_list: [bot({ cyclesDone: 1 })], strategy_live_status: [view()], strategy_live_terms: () => Promise.reject("") });
    await click(button("Arm and resume"));
    expect(dialog()).toBeNull();
    expect(sent("strategy_arm_live", "strategy_start")).toEqual([]);
    expect(message()!.textContent).toContain("The exchange could not be checked for live orders.");
  });
});

describe("deleting a strategy bot", () => {
  it("pauses a running bot, queues the deletion, and a live one goes to paper before it is archived", async () => {
    await mount(<Bar />, {
      strategy_list: [bot({ acceptingNewCycles: true, runState: "armed" })],
      strategy_live_status: [view({ armed: true })],
      strategy_stop: null,
      strategy_detail: { config: CONFIG, view: bot() },
      strategy_set_live: [],
      strategy_archive: null,
    });
    await click(button("Back to paper and delete"));
    expect(sent("strategy_stop").length).toBe(1);
    expect([...pendingUndoIds()]).toEqual([ID]);
    expect(sent("strategy_set_live", "strategy_archive")).toEqual([]);
    await act(async () => {
      await commitUndo(ID);
    });
    expect(sent("strategy_set_live", "strategy_archive")).toEqual([
      { name: "strategy_set_live", id: ID, enabled: false, confirmation: "", venue: null, atRiskUsdt: null },
      { name: "strategy_archive", id: ID },
    ]);
  });

  it("a bot running again when the deletion commits is kept", async () => {
    await mount(<Bar />, {
      strategy_list: [bot()],
      strategy_live_status: [],
      strategy_detail: { config: CONFIG, view: bot({ acceptingNewCycles: true }) },
      strategy_archive: null,
    });
    await click(button("Delete"));
    await act(async () => {
      await commitUndo(ID);
    });
    expect(sent("strategy_archive")).toEqual([]);
    expect(undoEntries().find((e) => e.id === ID)?.failed).toBe(
      "it is running again or has an open cycle, so it was kept. Pause it and close the cycle first.",
    );
  });
});

describe("the real-money panel", () => {
  it("a paper bot lists what real money needs and switches only after LIVE, to the chosen venue", async () => {
    await mount(<LivePanel config={CONFIG} />, {
      strategy_list: [bot()],
      strategy_live_status: [],
      strategy_live_terms: TERMS,
      strategy_set_live: [view({ armed: true })],
    });
    const items = [...host.querySelectorAll("li")].map((li) => li.textContent);
    expect(items).toEqual(["✓ A verified trade key for the exchange", "✓ A stop loss, grid stop-out or drawdown stop", "✓ No open paper cycle"]);
    await click(button("Switch to real money"));
    expect(sent("strategy_live_terms")).toEqual([{ name: "strategy_live_terms", config: CONFIG, venue: "binance" }]);
    expect(dialog()!.querySelector("h2")!.textContent).toBe("Real money for Dip buyer");
    expect(dialog()!.textContent).toContain("sent to Binance futures as a market order on ETHUSDT, isolated margin, 3x");
    expect(sent("strategy_set_live")).toEqual([]);
    await typeWord("LIVE");
    await click(confirmButton());
    expect(sent("strategy_set_live")).toEqual([{ name: "strategy_set_live", id: ID, enabled: true, confirmation: "LIVE", venue: "binance", atRiskUsdt: 25 }]);
    expect(host.textContent).toContain("LIVE");
  });

  it("without a stop the switch is off; a refusal names its fix", async () => {
    await mount(<LivePanel config={blank("StrategyConfig", { ...CONFIG, params: { kind: "dca" } })} />, { strategy_list: [bot()], strategy_live_status: [] });
    expect(button("Switch to real money")!.disabled).toBe(true);
    expect(host.textContent).toContain("✗ A stop loss, grid stop-out or drawdown stop · Bot settings");
  });

  it("a refused switch shows its text with the fix link", async () => {
    await mount(<LivePanel config={CONFIG} />, { strategy_list: [bot()], strategy_live_status: [], strategy_live_terms: () => Promise.reject("liveSymbolBusy") });
    await click(button("Switch to real money"));
    const alert = host.querySelector('[role="alert"]')!;
    expect(alert.textContent).toContain("Another live bot already trades this symbol on the exchange.");
    expect(alert.querySelector("a")!.getAttribute("href")).toContain("/positions?tab=exchange");
  });

  it("a spot bot is not eligible", async () => {
    await mount(<LivePanel config={CONFIG} />, { strategy_list: [bot({ market: "spot" })], strategy_live_status: [] });
    expect(host.textContent).toContain("Real money is available for Binance futures bots only.");
    expect(button("Switch to real money")).toBeUndefined();
  });

  it("a cycle running reduce-only on the exchange says so, why, and when mirroring resumes, and never shows armed", async () => {
    await mount(<LivePanel config={CONFIG} />, {
      strategy_list: [bot({ runState: "inCycle", openCycle: { avgEntry: 2000, notional: 200, unrealizedQuote: 1, openedAt: 1 } })],
      strategy_live_status: [view({ armed: true, realQty: 0.1, entryPrice: 2000, reduceOnly: "cycleReduceOnly", mirrorResumes: "nextCycleAfterStart" })],
    });
    const note = host.querySelector("[data-reduce-only]")!;
    expect(note.getAttribute("data-reduce-only")).toBe("cycleReduceOnly");
    expect(note.textContent).toBe(
      "This cycle runs reduce-only on Binance: the simulated cycle added while the bot was not running, and that was not sent, so the real position is smaller than the simulated one. It stays under its exchange stop and follows only reductions until the cycle ends. Mirroring resumes with the first cycle after you resume the bot.",
    );
    expect(host.textContent).toContain("Reduce-only");
    expect(host.textContent).not.toContain("Needs LIVE");
    expect(host.textContent).not.toContain("Not armed this session");
  });

  it("an active mirror shows its figures and the pilot; a held one closes in the app only after CLOSE", async () => {
    await mount(<LivePanel config={CONFIG} />, {
      strategy_list: [bot({ openCycle: blank("OpenCycleView", { avgEntry: 2000, notional: 200, unrealizedQuote: 1, openedAt: 1 }) })],
      strategy_live_status: [view({ armed: true, halted: "liveKeyReplacedHeld", realQty: 0.1, entryPrice: 2000, stopPrice: 1800, stopConfirmed: true, feesEstUsdt: 0.1, fills: 2, pilotCyclesLeft: 2, cycleFactor: 0.05 })],
      strategy_set_live: [view({ enabled: false, realQty: 0 })],
    });
    expect(host.textContent).toContain("0.1 ETH");
    expect(host.textContent).toContain("confirmed by the exchange");
    expect(host.textContent).toContain("-0.10 USDT");
    expect(host.textContent).toContain("Pilot, cycles left: 2, at 5.0% of the simulated size.");
    await click(button("Close in the app only"));
    expect(dialog()!.querySelector("h2")!.textContent).toBe("Close Dip buyer in the app only?");
    await typeWord("LIVE");
    expect(confirmButton().disabled).toBe(true);
    await typeWord("CLOSE");
    await click(confirmButton());
    expect(sent("strategy_set_live")).toEqual([{ name: "strategy_set_live", id: ID, enabled: false, confirmation: "CLOSE", venue: null, atRiskUsdt: null }]);
  });
});

describe("the bots list's strategy rows", () => {
  it("carry the strategy control bar, whose start runs and reports on the row", async () => {
    routeTo("#/bots");
    try {
      await mount(<BotsPage />, { strategy_list: [bot()], strategy_live_status: [], strategy_start: null });
      await settle(() => !!host.querySelector('[data-action="start"]'));
      await click(host.querySelector<HTMLButtonElement>('[data-action="start"]')!);
      expect(sent("strategy_start")).toEqual([{ name: "strategy_start", id: ID }]);
      expect(host.textContent).toContain("Running.");
    } finally {
      resetRouter();
    }
  });
});
