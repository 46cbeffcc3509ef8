// Closing from the positions table against a fake shell: a live position
// needs the typed "CLOSE", and a refused close becomes the line above the table.
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { useSignalBotsStore } from "../src/data/bots/store";
import { DEFAULT_BOT_STATUS, type BotDeskStatus, type OpenPositionView } from "../src/data/bots/types";
import { PositionsTable } from "../src/features/positions/PositionsTable";
import { positionRows } from "../src/features/positions/rows";
import { installFakeShell, type FakeShell } from "./fakeShell";
import { inEnglish, renderTranslated, settler, tearDown, typeInto } from "./harness/page";
import { blank } from "./harness/records";

inEnglish();

const livePos: OpenPositionView = blank("OpenPosition", {
  botKind: "tradingview",
  signalId: "tv-7",
  symbol: "BTCUSDT",
  direction: "long",
  entry: 100,
  sl: 90,
  tp: 120,
  capital: 10,
  notionalUsdt: 50,
  leverage: 5,
  qty: 0.5,
  openedAt: Date.now() - 60_000,
  live: true,
  manual: false,
  stopAlgoId: 9001,
});
const withPosition: BotDeskStatus = { ...DEFAULT_BOT_STATUS, openPositions: [livePos] };

function Harness() {
  const desk = useSignalBotsStore();
  const rows = positionRows(desk.status.openPositions, desk.status.marks, desk.status.vaultResetLiveAt);
  return <PositionsTable rows={rows} showBot onClose={desk.closePosition} />;
}

let root: Root | null = null;
let host: HTMLElement | null = null;
let fake: FakeShell | null = null;
afterEach(async () => {
  await tearDown(root, host, fake);
  root = host = fake = null;
});

const settle = settler(10, true);

async function mount(closeAnswer: (args: object) => unknown, status: BotDeskStatus = withPosition) {
  fake = installFakeShell({ bot_status: status, bot_close_position: closeAnswer });
  host = document.createElement("div");
  document.body.append(host);
  root = await renderTranslated(host, <Harness />);
  await settle(() => !!closeButton());
}

const buttons = () => [...document.querySelectorAll("button")];
const closeButton = () => buttons().find((b) => b.closest("tr") && b.textContent === "Close");
const dialog = () => document.querySelector<HTMLFormElement>('[role="alertdialog"]');
const confirmButton = () => [...dialog()!.querySelectorAll("button")].find((b) => b.type === "submit")!;
const closeCalls = () => fake!.calls.filter((c) => c.name === "bot_close_position");

const typeWord = (word: string) => typeInto(dialog()!.querySelector("input")!, word);

async function openAndConfirm() {
  await act(async () => closeButton()!.click());
  await typeWord("CLOSE");
  await act(async () => confirmButton().click());
}

describe("closing a live position", () => {
  it("asks in live styling for the typed word; a mistyped word sends nothing, CLOSE sends the close", async () => {
    await mount(() => ({ ...DEFAULT_BOT_STATUS, openPositions: [] }));
    await act(async () => closeButton()!.click());
    expect(dialog()!.closest(".oe-dialog")!.getAttribute("data-live")).toBe("true");
    expect(dialog()!.textContent).toContain("Close BTCUSDT (TradingView)");
    expect(dialog()!.textContent).toContain("real reduce-only market order");

    for (const wrong of ["close", "CLOSED", "LIVE"]) {
      await typeWord(wrong);
      expect(confirmButton().disabled).toBe(true);
      await act(async () => dialog()!.requestSubmit());
    }
    expect(closeCalls()).toEqual([]);
    expect(dialog()).not.toBeNull();

    await typeWord("CLOSE");
    await act(async () => confirmButton().click());
    await settle(() => closeCalls().length === 1 && !closeButton());
    expect(closeCalls()[0].args).toEqual({ signalId: "tv-7", kind: "tradingview" });
    expect(dialog()).toBeNull();
    expect(document.body.textContent).toContain("No open Paper positions");
  });

  it("a paper position asks without a word; a live one held after a vault reset asks for the word with the held body", async () => {
    await mount(() => ({ ...DEFAULT_BOT_STATUS, openPositions: [] }), { ...DEFAULT_BOT_STATUS, openPositions: [{ ...livePos, live: false }] });
    await act(async () => closeButton()!.click());
    expect(dialog()!.querySelector("input")).toBeNull();
    expect(dialog()!.closest(".oe-dialog")!.hasAttribute("data-live")).toBe(false);
    await act(async () => confirmButton().click());
    await settle(() => closeCalls().length === 1);
    await act(async () => root!.unmount());
    root = null;
    host!.remove();
    fake!.remove();

    await mount(() => ({ ...DEFAULT_BOT_STATUS, openPositions: [] }), { ...withPosition, vaultResetLiveAt: livePos.openedAt + 1 });
    expect(document.body.textContent).toContain("Held after vault reset");
    await act(async () => closeButton()!.click());
    expect(dialog()!.textContent).toContain("only removes the app's record");
    expect(dialog()!.querySelector("input")).not.toBeNull();
  });

  it.each<[string, string]>([
    ["closeNotConfirmed", "BTCUSDT: Close not confirmed: the position is still open"],
    ["closeConfirmRequired|CLOSE", "BTCUSDT: Type CLOSE to close."],
    ["binanceRefused|-2022 ReduceOnly Order is rejected.", "BTCUSDT: The exchange refused it: -2022 ReduceOnly Order is rejected."],
    ["", "BTCUSDT: Could not close the position. Try again."],
  ])("refusal %j is shown above the table and the status is read again", async (refusal, line) => {
    await mount(() => {
      throw refusal;
    });
    const statusReads = () => fake!.calls.filter((c) => c.name === "bot_status").length;
    const before = statusReads();
    await openAndConfirm();
    await settle(() => !!document.querySelector(".oe-positions__error"));
    expect(document.querySelector(".oe-positions__error")!.textContent).toContain(line);
    expect(statusReads()).toBeGreaterThan(before);
    expect(closeButton()!.disabled).toBe(false);
  });
});
