// Arming a live signal bot and switching it back to paper, against the fake
// shell: nothing is armed before LIVE is typed, a failure leaves the bot
// unarmed and stopped with its message, and real positions are closed only
// after CLOSE.
import { act, useState } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { resetControls } from "../src/features/bots/control";
import { ControlMessageLine } from "../src/features/bots/ControlBar";
import type { BotConfig, BotDeskStatus, OpenPositionView } from "../src/data/bots/types";
import { LiveModePanel } from "../src/features/live/LiveModePanel";
import { LiveTermsTable } from "../src/features/live/LiveTerms";
import type { TradeMode } from "../src/features/live/LiveModeSwitch";
import { useSignalLive } from "../src/features/live/signal";
import type { LiveTerms } from "../src/features/live/types";
import type { VaultStore } from "../src/data/vault/store";
import { useDeskContext } from "../src/data/workspace/context";
import { BotsPage } from "../src/app/pages/BotsPage";
import { resetRouter } from "../src/router/router";
import { installFakeShell, type FakeShell } from "./fakeShell";
import { inEnglish, quiet, QUIET_DESK, renderInDesk, routeTo, settler, tearDown, typeInto } from "./harness/page";
import { blank, type Some } from "./harness/records";

inEnglish();

const TERMS: LiveTerms = {
  venue: "binance",
  marginAtRiskUsdt: 40,
  maxPositionMarginUsdt: 40,
  maxNotionalUsdt: 100,
  leverage: 5,
  positions: 1,
  pilotCount: 3,
  pilotNotionalUsdt: 50,
};

const tv = (over: Some<BotConfig> = {}): BotConfig =>
  blank("BotConfig", { kind: "tradingview", exchangeId: "binance", mode: "live", live: false, tv: { name: "Breakout", budgetUsdt: 40 }, ...over });

const position = (over: Some<OpenPositionView>): OpenPositionView =>
  blank("OpenPosition", {
    botKind: "tradingview",
    signalId: "s1",
    symbol: "BTCUSDT",
    direction: "long",
    entry: 60000.123456789,
    sl: 59000,
    tp: 62000,
    capital: 20,
    notionalUsdt: 100,
    leverage: 5,
    qty: 0.0015,
    openedAt: 1000,
    live: true,
    manual: false,
    ...over,
  });

const statusWith = (over: Some<BotDeskStatus> = {}) => ({
  liveTradingEnabled: true,
  binanceIsProduction: true,
  futures: null,
  spot: null,
  pump: null,
  tradingview: tv(),
  futuresRunning: false,
  spotRunning: false,
  pumpRunning: false,
  tradingviewRunning: false,
  openPositions: [],
  recentSkips: [],
  killSwitchTripped: false,
  btcRegime: "normal",
  ...over,
});

const unlockedVault = {
  credentials: [{ exchangeId: "binance", permission: "tradeOnly" }],
  keysLoaded: 1,
  status: { state: "unlocked" },
} as unknown as VaultStore;

let fake: FakeShell;
let root: Root | null = null;
let host: HTMLDivElement;

function quietShell(answers: Record<string, unknown>): FakeShell {
  return installFakeShell({
    ...QUIET_DESK,
    trades_list: [],
    trades_stats: null,
    trades_stats_by_bot: [],
    ...answers,
  });
}

beforeEach(() => {
  resetControls();
  host = document.createElement("div");
  document.body.appendChild(host);
});

afterEach(async () => {
  await tearDown(root, host, fake);
  root = null;
});

function Harness() {
  const ctx = useDeskContext();
  const live = useSignalLive("tradingview");
  const saved = (ctx.desk.status.tradingview ?? null) as BotConfig | null;
  const [mode, setMode] = useState<TradeMode>(saved?.mode === "live" ? "live" : "paper");
  return (
    <>
      <button type="button" onClick={() => void live.armAndStart()}>
        arm
      </button>
      <button type="button" onClick={() => void live.control.onStartLive(tv({ mode: "live", live: false }))}>
        start live
      </button>
      <span data-testid="mode">{mode}</span>
      <ControlMessageLine id="tradingview" />
      <LiveModePanel config={saved} mode={mode} onModeChange={setMode} busy={ctx.desk.busy} control={live.control} />
      {live.dialog}
    </>
  );
}

// The page chooses its mode from the saved configuration, so it renders once the status is in.
function Loaded() {
  return useDeskContext().desk.loaded ? <Harness /> : null;
}

const settle = settler(10);

async function mount(answers: Record<string, unknown>, vault: VaultStore = unlockedVault) {
  fake = quietShell(answers);
  root = await renderInDesk(host, <Loaded />, vault);
  await settle(() => fake.calls.some((c) => c.name === "bot_status") && !!host.querySelector(".oe-panel"));
  await settle(quiet(fake));
}

const dialog = () => document.querySelector<HTMLFormElement>('[role="alertdialog"]');
const confirmButton = () => [...dialog()!.querySelectorAll("button")].find((b) => b.type === "submit")!;
const button = (text: string, within: ParentNode = document) => [...within.querySelectorAll("button")].find((b) => b.textContent === text);
const message = () => host.querySelector(".oe-controlmsg");
const sent = (...names: string[]) => fake.calls.filter((c) => names.includes(c.name)).map((c) => ({ name: c.name, ...c.args }));

const typeWord = (word: string) => typeInto(dialog()!.querySelector("input")!, word);

async function click(b: HTMLElement | undefined) {
  expect(b).toBeDefined();
  await act(async () => b!.click());
  await settle(quiet(fake));
}

describe("arming a live signal bot", () => {
  it("shows the terms, arms nothing until LIVE is typed, then arms with the margin at risk and starts", async () => {
    await mount({ bot_status: statusWith(), bot_live_terms: TERMS, bot_set_live: statusWith({ tradingview: tv({ live: true }) }), bot_start: statusWith({ tradingview: tv({ live: true }), tradingviewRunning: true }) });
    await click(button("arm"));
    expect(sent("bot_live_terms")).toEqual([{ name: "bot_live_terms", kind: "tradingview" }]);
    expect(dialog()!.closest(".oe-dialog")!.getAttribute("data-live")).toBe("true");
    expect(dialog()!.textContent).toContain("Arm TradingView for this session");
    expect(dialog()!.textContent).toContain("Orders go to Binance production, on your real account.");
    expect(dialog()!.textContent).toContain("40.00 USDT");
    expect(dialog()!.textContent).toContain("First 3 capped near 50 USDT");
    expect(message()!.textContent).toContain("Type LIVE in the dialog");
    expect(confirmButton().textContent).toBe("Start with real money");
    for (const wrong of ["", "live", "LIV", "CLOSE"]) {
      await typeWord(wrong);
      expect(confirmButton().disabled).toBe(true);
      await act(async () => dialog()!.requestSubmit());
    }
    expect(sent("bot_set_live", "bot_start")).toEqual([]);
    await typeWord(" LIVE ");
    await click(confirmButton());
    expect(sent("bot_set_live", "bot_start")).toEqual([
      { name: "bot_set_live", kind: "tradingview", enabled: true, confirmation: "LIVE", atRiskUsdt: 40 },
      { name: "bot_start", kind: "tradingview" },
    ]);
    expect(dialog()).toBeNull();
    expect(message()!.getAttribute("data-tone")).toBe("ok");
    expect(message()!.textContent).toContain("Armed for this session and running.");
  });

  it("a readiness that fails lists what to fix and asks nothing of the back end", async () => {
    const locked = { ...unlockedVault, status: { state: "locked" } } as unknown as VaultStore;
    await mount({ bot_status: statusWith({ openPositions: [position({ live: false })] }) }, locked);
    await click(button("arm"));
    expect(sent("bot_live_terms", "bot_set_live", "bot_start")).toEqual([]);
    expect(message()!.getAttribute("data-tone")).toBe("error");
    const items = [...message()!.querySelectorAll("li")].map((li) => li.textContent);
    expect(items).toEqual([
      "✗ Vault unlocked · Unlock the vault",
      "✗ Trade key for Binance saved · Open Exchange keys",
      "✓ Binance ready for live orders",
      "✓ Market data healthy (trading not blocked)",
      "✗ Close this bot's paper positions first: paper and real money never share a bot · Open Positions & orders",
    ]);
  });

  it.each<[string, Record<string, unknown>, string[], string]>([
    [
      "the terms are refused",
      { bot_live_terms: () => Promise.reject("liveVenueNotDryRun") },
      [],
      "Check live readiness",
    ],
    [
      "arming is refused",
      { bot_live_terms: TERMS, bot_set_live: () => Promise.reject("liveNeedsVerifiedKey") },
      ["bot_set_live"],
      "Open Exchange keys",
    ],
  ])("%s: the bot stays unarmed and stopped, with the message and its fix", async (_name, answers, calls, fix) => {
    await mount({ bot_status: statusWith(), bot_start: () => Promise.reject("should not start"), ...answers });
    await click(button("arm"));
    if (dialog()) {
      await typeWord("LIVE");
      await click(confirmButton());
    }
    expect(dialog()).toBeNull();
    expect(sent("bot_set_live", "bot_start").map((c) => c.name)).toEqual(calls);
    expect(message()!.getAttribute("data-tone")).toBe("error");
    expect(message()!.querySelector("a")!.textContent).toBe(fix);
  });

  it("a start refused after arming leaves the message of the refusal", async () => {
    await mount({ bot_status: statusWith(), bot_live_terms: TERMS, bot_set_live: statusWith({ tradingview: tv({ live: true }) }), bot_start: () => Promise.reject("botDailyLossTripped") });
    await click(button("arm"));
    await typeWord("LIVE");
    await click(confirmButton());
    expect(sent("bot_set_live", "bot_start").map((c) => c.name)).toEqual(["bot_set_live", "bot_start"]);
    expect(message()!.getAttribute("data-tone")).toBe("error");
    expect(message()!.querySelector("a")!.textContent).toBe("Open Risk & safety");
  });

  it("cancel closes the dialog, clears the message and sends nothing", async () => {
    await mount({ bot_status: statusWith(), bot_live_terms: TERMS });
    await click(button("arm"));
    await click(button("Cancel", dialog()!));
    expect(dialog()).toBeNull();
    expect(message()).toBeNull();
    expect(sent("bot_set_live", "bot_start")).toEqual([]);
  });

  it("going live from a paper bot saves the settings first and titles the dialog for real money", async () => {
    await mount({ bot_status: statusWith({ tradingview: tv({ mode: "paper" }) }), bot_configure: statusWith(), bot_live_terms: TERMS });
    await click(button("start live"));
    expect(sent("bot_configure", "bot_live_terms").map((c) => c.name)).toEqual(["bot_configure", "bot_live_terms"]);
    expect(dialog()!.querySelector("h2")!.textContent).toBe("TradingView: real money");
  });
});

describe("terms table", () => {
  const rowLabels = async (terms: LiveTerms) => {
    fake = quietShell({ bot_status: statusWith() });
    root = await renderInDesk(host, <LiveTermsTable terms={terms} extraRows={[{ label: "Max opens per day", value: "4" }]} />, unlockedVault);
    return [...host.querySelectorAll("dt")].map((d) => d.textContent);
  };
  it.each<[number, boolean]>([
    [1, false],
    [2, true],
  ])("positions %s: 'Positions at once' shown %s", async (positions, shown) => {
    const labels = await rowLabels({ ...TERMS, positions, maxPositionMarginUsdt: 20 });
    expect(labels.includes("Positions at once")).toBe(shown);
    expect(labels.slice(-2)).toEqual(["Max opens per day", "Pilot"]);
    expect(host.textContent).toContain("100.00 USDT · margin 20.00 USDT");
    expect(host.textContent).toContain("5x");
  });
});

describe("testnet build", () => {
  it("labels the start and the order target for the testnet", async () => {
    await mount({ bot_status: statusWith({ binanceIsProduction: false, tradingview: tv({ mode: "paper" }) }), bot_configure: statusWith({ binanceIsProduction: false }), bot_live_terms: TERMS });
    await click(button("start live"));
    expect(confirmButton().textContent).toBe("Start on testnet");
    expect(dialog()!.querySelector("h2")!.textContent).toBe("TradingView: testnet orders");
    expect(dialog()!.textContent).toContain("Orders go to the Binance testnet, not to production.");
  });
});

describe("switching a live bot to paper", () => {
  const armedLive = (positions: OpenPositionView[]) => statusWith({ tradingview: tv({ live: true }), openPositions: positions, vaultResetLiveAt: 1500 });
  const choosePaper = () => click(host.querySelector<HTMLButtonElement>('.oe-seg__opt[data-value="paper"]')!);

  it("with real positions it asks for CLOSE; Switch later only switches, closing nothing", async () => {
    await mount({ bot_status: armedLive([position({}), position({ signalId: "s2", symbol: "ETHUSDT", direction: "short", openedAt: 2000 })]), bot_set_live: statusWith() });
    await choosePaper();
    expect(dialog()!.closest(".oe-dialog")!.getAttribute("data-live")).toBe("true");
    expect(dialog()!.textContent).toContain("Real positions open on this bot (2):");
    const lines = [...dialog()!.querySelectorAll("li")].map((li) => li.textContent);
    expect(lines).toEqual(["BTCUSDT Long 0.0015 @ 60,000.12345679 · Held after vault reset", "ETHUSDT Short 0.0015 @ 60,000.12345679"]);
    expect(dialog()!.textContent).toContain("Rows marked Held after vault reset get no order");
    await typeWord("LIVE");
    expect(confirmButton().disabled).toBe(true);
    await click(button("Switch later", dialog()!));
    expect(sent("bot_set_live", "bot_close_live_and_paper")).toEqual([{ name: "bot_set_live", kind: "tradingview", enabled: false, confirmation: "", atRiskUsdt: null }]);
    expect(dialog()).toBeNull();
    expect(host.querySelector('[data-testid="mode"]')!.textContent).toBe("paper");
  });

  it("with real positions, CLOSE closes them and switches", async () => {
    await mount({ bot_status: armedLive([position({ openedAt: 2000 })]), bot_close_live_and_paper: statusWith() });
    await choosePaper();
    expect(dialog()!.textContent).not.toContain("Rows marked Held");
    await typeWord("CLOSE");
    await click(confirmButton());
    expect(sent("bot_set_live", "bot_close_live_and_paper")).toEqual([{ name: "bot_close_live_and_paper", kind: "tradingview" }]);
    expect(host.querySelector('[data-testid="mode"]')!.textContent).toBe("paper");
  });

  it("without real positions a plain confirm switches; a refusal keeps Live and shows why", async () => {
    await mount({ bot_status: armedLive([]), bot_set_live: () => Promise.reject("signalsRetired") });
    await choosePaper();
    expect(dialog()!.querySelector("input")).toBeNull();
    expect(dialog()!.textContent).toContain("The bot stops now.");
    await click(confirmButton());
    expect(sent("bot_set_live")).toEqual([{ name: "bot_set_live", kind: "tradingview", enabled: false, confirmation: "", atRiskUsdt: null }]);
    expect(host.querySelector('[data-testid="mode"]')!.textContent).toBe("live");
    expect(host.querySelector('[role="alert"]')).not.toBeNull();
  });

  it("a paper bot's Live is disabled while blockers exist, and the panel lists them", async () => {
    await mount({ bot_status: statusWith({ tradingview: tv({ mode: "paper", exchangeId: "bybit" }) }) });
    const live = host.querySelector<HTMLButtonElement>('.oe-seg__opt[data-value="live"]')!;
    expect(live.disabled).toBe(true);
    expect(host.textContent).toContain("Live needs");
    expect(host.textContent).toContain("A verified trade-only bybit key in the unlocked vault");
  });
});

describe("the bots list's start of a live, unarmed bot", () => {
  it("runs the arming sequence instead of sending the user to the bot", async () => {
    routeTo("#/bots");
    try {
      fake = quietShell({ bot_status: statusWith(), bot_live_terms: TERMS, bot_set_live: statusWith({ tradingview: tv({ live: true }) }), bot_start: statusWith({ tradingview: tv({ live: true }), tradingviewRunning: true }) });
      root = await renderInDesk(host, <BotsPage />, unlockedVault);
      await settle(() => !!button("Arm and start"));
      await click(button("Arm and start"));
      expect(dialog()!.querySelector("h2")!.textContent).toBe("Arm TradingView for this session");
      expect(sent("bot_set_live", "bot_start")).toEqual([]);
      await typeWord("LIVE");
      await click(confirmButton());
      expect(sent("bot_set_live", "bot_start").map((c) => c.name)).toEqual(["bot_set_live", "bot_start"]);
      expect(host.textContent).toContain("Armed for this session and running.");
    } finally {
      resetRouter();
    }
  });
});
