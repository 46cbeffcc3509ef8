// The signal bot's control bar: buttons by state, and the four actions against
// a desk store that answers like the back end (null or a refusal string).
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../src/i18n";
import {
  controlMessage,
  resetControls,
  runExclusive,
  signalButtons,
  signalClose,
  signalDelete,
  signalStart,
  signalStop,
  type SignalActionEnv,
} from "../src/features/bots/control";
import { ControlMessageLine, SignalControlBar } from "../src/features/bots/ControlBar";
import { signalBotRows, type SignalBotRow } from "../src/data/bots/rows";
import { type BotConfig, type BotDeskStatus, type OpenPositionView } from "../src/data/bots/types";
import { commitUndo, pendingUndoIds, resetUndoQueue, undo, undoEntries } from "../src/lib/undo";
import { inEnglish, waitFor, written } from "./harness/page";
import { openPosition } from "./harness/positions";
import { blank, type Some } from "./harness/records";

inEnglish();
beforeEach(() => {
  resetControls();
  resetUndoQueue();
});
afterEach(() => {
  resetUndoQueue();
});

const tvConfig = (over: Some<BotConfig> = {}): BotConfig =>
  blank("BotConfig", { kind: "tradingview", mode: "paper", live: false, tv: { name: "Breakout", budgetUsdt: 100 }, ...over });
const pos = (signalId: string, symbol: string): OpenPositionView => openPosition({ signalId, symbol });
const rowOf = (over: Some<BotDeskStatus>): SignalBotRow =>
  signalBotRows(blank("BotDeskStatus", { tradingview: tvConfig(), ...over })).find((r) => r.kind === "tradingview")!;

function fakeDesk(status: Some<BotDeskStatus>, answers: Partial<Record<"start" | "stop" | "close" | "setLive" | "remove", (string | null)[]>> = {}) {
  const calls: string[] = [];
  const next = (name: keyof typeof answers) => (answers[name]?.length ? answers[name]!.shift()! : null);
  const desk: SignalActionEnv["desk"] = {
    status: blank("BotDeskStatus", { tradingview: tvConfig(), ...status }),
    start: vi.fn(async (kind) => (calls.push(`start ${kind}`), next("start"))),
    stop: vi.fn(async (kind) => (calls.push(`stop ${kind}`), next("stop"))),
    closePosition: vi.fn(async (id, kind) => (calls.push(`close ${id} ${kind}`), next("close"))),
    setLive: vi.fn(async (kind, enabled, confirmation, atRisk) => (calls.push(`setLive ${kind} ${enabled} "${confirmation}" ${atRisk}`), next("setLive"))),
    remove: vi.fn(async (kinds) => {
      calls.push(`remove ${kinds.join(",")}`);
      const text = next("remove");
      return text === null ? [] : [{ kind: kinds[0], text }];
    }),
  };
  return { desk, calls };
}

describe("signal bar buttons", () => {
  const ids = (row: SignalBotRow, o = { storeBusy: false, keyBusy: false }) => signalButtons(row, o).map((b) => `${b.id}:${b.label}:${b.variant}${b.disabled ? ":off" : ""}`);
  it.each<[string, Some<BotDeskStatus>, string[]]>([
    ["stopped paper bot", {}, ["start:Start:primary", "delete:Delete:ghost"]],
    ["running", { tradingviewRunning: true }, ["pause:Pause new entries:secondary", "delete:Delete:ghost"]],
    ["live, not armed", { tradingview: tvConfig({ mode: "live" }) }, ["start:Arm and start:danger", "delete:Back to paper and delete:ghost"]],
    ["open positions", { openPositions: [pos("a", "BTCUSDT"), pos("b", "ETHUSDT")] }, ["start:Start:primary", "stopClose:Stop and close positions (2):danger"]],
  ])("%s", (_n, over, want) => {
    expect(ids(rowOf(over))).toEqual(want);
  });

  it("a retired bot with positions only closes; without them it only deletes", () => {
    const retired = (over: Some<BotDeskStatus>) => signalBotRows(blank("BotDeskStatus", over))[0];
    const p = { ...pos("x", "BTCUSDT"), botKind: "futures" as const };
    expect(ids(retired({ futures: { kind: "futures" }, openPositions: [p] })).map((s) => s.split(":")[0])).toEqual(["stopClose"]);
    expect(ids(retired({ futures: { kind: "futures" } })).map((s) => s.split(":")[0])).toEqual(["delete"]);
  });

  it("busy store or bot and a page's start reason disable; a page's label makes start a danger button", () => {
    expect(ids(rowOf({}), { storeBusy: true, keyBusy: false })).toEqual(["start:Start:primary:off", "delete:Delete:ghost:off"]);
    expect(ids(rowOf({}), { storeBusy: false, keyBusy: true })).toEqual(["start:Start:primary:off", "delete:Delete:ghost:off"]);
    const [start] = signalButtons(rowOf({}), { storeBusy: false, keyBusy: false, startLabel: "Go live", startBlockedReason: "Not yet" });
    expect(start).toMatchObject({ label: "Go live", tip: "Not yet", variant: "danger", disabled: true });
  });
});

describe("signal actions", () => {
  it("a start blocked by the daily stop says so with a link to Risk & safety and sends nothing", async () => {
    const { desk } = fakeDesk({ killSwitchTripped: true });
    await signalStart(rowOf({ killSwitchTripped: true }), { desk });
    expect(desk.start).not.toHaveBeenCalled();
    expect(written(controlMessage("tradingview"))).toMatchObject({ tone: "error", link: { to: "/risk", label: "Open Risk & safety" } });
  });

  it("a live bot not armed goes to arming, before asking and when the back end asks for it", async () => {
    const arm = vi.fn();
    const live = rowOf({ tradingview: tvConfig({ mode: "live" }) });
    const { desk } = fakeDesk({});
    await signalStart(live, { desk, arm });
    expect(arm).toHaveBeenCalledTimes(1);
    expect(desk.start).not.toHaveBeenCalled();
    const refused = fakeDesk({}, { start: ["liveArmRequired"] });
    await signalStart(rowOf({}), { desk: refused.desk, arm });
    expect(arm).toHaveBeenCalledTimes(2);
    // Without an arming flow the message points at the bot.
    await signalStart(live, { desk });
    expect(written(controlMessage("tradingview"))?.link).toEqual({ to: "/bots/tradingview", label: "Arm this bot" });
  });

  it.each<[string, string | null, object]>([
    ["started", null, { tone: "ok", text: "Running." }],
    ["refused with a fix", "botCapitalAboveCap|120", { tone: "error", link: { to: "/bots/tradingview", label: "Open the bot's settings" } }],
    ["refused with prose", "Exchange is down", { tone: "error", text: "Exchange is down" }],
  ])("start %s", async (_n, answer, want) => {
    const { desk } = fakeDesk({}, { start: [answer] });
    await signalStart(rowOf({}), { desk });
    expect(written(controlMessage("tradingview"))).toMatchObject(want);
  });

  it("pausing says whether positions stay managed", async () => {
    const { desk } = fakeDesk({});
    await signalStop(rowOf({ tradingviewRunning: true, openPositions: [pos("a", "BTCUSDT")] }), { desk });
    expect(written(controlMessage("tradingview"))?.text).toBe("Paused: no new entries. Open positions stay managed.");
    await signalStop(rowOf({ tradingviewRunning: true }), { desk });
    expect(written(controlMessage("tradingview"))?.text).toBe("Stopped.");
  });

  it("closing stops first, closes one position after another and lists the failures", async () => {
    const open = [pos("a", "BTCUSDT"), pos("b", "ETHUSDT"), { ...pos("c", "XRPUSDT"), botKind: "pine" as const }];
    const { desk, calls } = fakeDesk({ openPositions: open }, { close: [null, "binanceRefused|-2019"] });
    await signalClose(rowOf({ tradingviewRunning: true, openPositions: open }), { desk });
    expect(calls).toEqual(["stop tradingview", "close a tradingview", "close b tradingview"]);
    expect(written(controlMessage("tradingview"))).toEqual({ tone: "error", text: "Bot stopped. 1 of 2 positions closed.", items: [{ text: "ETHUSDT: binanceRefused|-2019", ok: false }] });
  });

  it("a failed stop ends the close with its message", async () => {
    const { desk, calls } = fakeDesk({}, { stop: ["vaultLocked"] });
    await signalClose(rowOf({ tradingviewRunning: true, openPositions: [pos("a", "BTCUSDT")] }), { desk });
    expect(calls).toEqual(["stop tradingview"]);
    expect(written(controlMessage("tradingview"))).toMatchObject({ tone: "error", text: "The vault is locked. Unlock it first." });
  });

  it("a second action on the same bot while one runs is dropped", async () => {
    let release!: () => void;
    const first = runExclusive("tradingview", () => new Promise<void>((r) => (release = r)));
    const second = vi.fn(async () => {});
    await runExclusive("tradingview", second);
    release();
    await first;
    expect(second).not.toHaveBeenCalled();
  });
});

describe("delete through the undo queue", () => {
  it("a running paper bot is stopped, queued, and restarted by undo", async () => {
    const { desk, calls } = fakeDesk({ tradingviewRunning: true });
    const navigate = vi.fn();
    await signalDelete(rowOf({ tradingviewRunning: true }), { desk, currentPath: () => "/bots/tradingview", navigate });
    expect(pendingUndoIds().has("tradingview")).toBe(true);
    expect(navigate).toHaveBeenCalledWith("/bots");
    undo("tradingview");
    await waitFor(() => expect(calls).toEqual(["stop tradingview", "start tradingview"]));
  });

  it("a live bot goes to paper before the delete; a failed delete says so and undo does not restart it", async () => {
    const { desk, calls } = fakeDesk({}, { remove: ["storeWriteFailed"] });
    const live = rowOf({ tradingview: tvConfig({ mode: "live", live: true }), tradingviewRunning: true });
    await signalDelete(live, { desk });
    await commitUndo("tradingview");
    expect(calls).toEqual(["stop tradingview", 'setLive tradingview false "" null', "remove tradingview"]);
    expect(undoEntries().map((e) => e.failed)).toEqual(["it is on paper now and stays stopped; storeWriteFailed"]);
  });

  it("positions or an unreadable live row keep the bot, and nothing is queued", async () => {
    const { desk } = fakeDesk({ liveUnreadable: ["tradingview BTCUSDT 0.01 long"] });
    await signalDelete(rowOf({ openPositions: [pos("a", "BTCUSDT")] }), { desk });
    expect(written(controlMessage("tradingview"))?.text).toBe("Breakout was not deleted: the bot holds open positions; close them on Positions & orders first");
    await signalDelete(rowOf({}), { desk });
    expect(written(controlMessage("tradingview"))?.tone).toBe("error");
    expect(pendingUndoIds().size).toBe(0);
  });
});

describe("bar and message line", () => {
  let root: Root;
  let host: HTMLDivElement;
  afterEach(async () => {
    await act(async () => root.unmount());
    host.remove();
  });

  it("a line posted in English is written in German once the language switches", async () => {
    host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
    const { desk } = fakeDesk({});
    await signalStart(rowOf({}), { desk });
    await act(async () => {
      root.render(
        <I18nextProvider i18n={i18n}>
          <ControlMessageLine id="tradingview" />
        </I18nextProvider>,
      );
    });
    expect(host.querySelector(".oe-controlmsg__text")?.textContent).toBe("Running.");
    try {
      await act(async () => void (await i18n.changeLanguage("de")));
      expect(host.querySelector(".oe-controlmsg__text")?.textContent).toBe("Läuft.");
      await signalStart(rowOf({ killSwitchTripped: true }), { desk });
      const german = host.querySelector(".oe-controlmsg__text")?.textContent;
      await act(async () => void (await i18n.changeLanguage("tr")));
      const turkish = host.querySelector(".oe-controlmsg__text")?.textContent;
      expect(turkish).not.toBe(german);
      expect(host.querySelector(".oe-controlmsg a")?.textContent).toBe(i18n.t("botControl.fix.risk"));
    } finally {
      await act(async () => void (await i18n.changeLanguage("en")));
    }
  });

  it("a blocked start shows its message with the fix link; dismissing clears it", async () => {
    host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
    const row = rowOf({ tradingBlocked: "riskConfigUnreadable" });
    const { desk } = fakeDesk({ tradingBlocked: "riskConfigUnreadable" });
    await act(async () => {
      root.render(
        <I18nextProvider i18n={i18n}>
          <SignalControlBar row={row} env={{ desk }} storeBusy={false} />
          <ControlMessageLine id="tradingview" />
        </I18nextProvider>,
      );
    });
    expect(host.querySelector(".oe-pill__label")?.textContent).toBe("Stopped");
    await act(async () => host.querySelector<HTMLButtonElement>('[data-action="start"]')!.click());
    const line = host.querySelector(".oe-controlmsg")!;
    expect(line.getAttribute("data-tone")).toBe("error");
    expect(line.querySelector("a")?.getAttribute("href")).toBe("#/risk");
    await act(async () => host.querySelector<HTMLButtonElement>('[aria-label="Dismiss"]')!.click());
    expect(host.querySelector(".oe-controlmsg")).toBeNull();
  });
});
