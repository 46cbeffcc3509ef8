// The positions page in the workspace against a fake shell: the query filters
// the paper rows, the Exchange tab holds the live rows, and unmanaged live
// rows raise the banner.
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { DEFAULT_BOT_STATUS, type OpenPositionView } from "../src/data/bots/types";
import { PositionsPage } from "../src/features/positions/PositionsPage";
import type { VaultStore } from "../src/data/vault/store";
import { navigate, startRouter } from "../src/router/router";
import { installFakeShell, type FakeShell } from "./fakeShell";
import { inEnglish, renderInDesk, settler, tearDown } from "./harness/page";
import { blank, type Some } from "./harness/records";

inEnglish();

const pos = (over: Some<OpenPositionView>): OpenPositionView =>
  blank("OpenPosition", {
    botKind: "tradingview",
    signalId: "s",
    symbol: "BTCUSDT",
    direction: "long",
    entry: 100,
    sl: 90,
    tp: 120,
    capital: 10,
    notionalUsdt: 50,
    leverage: 5,
    qty: 0.5,
    openedAt: Date.now(),
    live: false,
    manual: false,
    ...over,
  });

let root: Root | null = null;
let host: HTMLElement | null = null;
let fake: FakeShell | null = null;
afterEach(async () => {
  await tearDown(root, host, fake);
  root = host = fake = null;
});

const settle = settler(10, true);

async function mountAt(hash: string, answers: Record<string, unknown> = {}) {
  fake = installFakeShell({
    bot_status: {
      ...DEFAULT_BOT_STATUS,
      liveUnreadable: ["tradingview ETHUSDT"],
      openPositions: [
        pos({ signalId: "a", symbol: "BTCUSDT" }),
        pos({ signalId: "b", botKind: "pine", symbol: "SOLUSDT", direction: "short" }),
        pos({ signalId: "c", symbol: "XRPUSDT", live: true }),
      ],
    },
    strategy_list: [],
    ...answers,
  });
  window.history.replaceState({}, "", hash);
  startRouter(hash);
  host = document.createElement("div");
  document.body.append(host);
  const vault = { credentials: [] } as unknown as VaultStore;
  root = await renderInDesk(host, <PositionsPage />, vault);
}

const symbols = () => [...document.querySelectorAll("tbody tr[data-key]")].map((tr) => tr.getAttribute("data-key"));

describe("positions page", () => {
  it("shows the paper rows the query lets through and the banner for unmanaged live rows", async () => {
    await mountAt("#/positions");
    await settle(() => symbols().length === 2);
    expect(symbols()).toEqual(["tradingview:a", "pine:b"]);
    expect(document.querySelector('[role="alert"]')!.textContent).toContain("Real-money rows the desk does not manage (1)");

    await act(async () => void navigate("/positions?kind=pine", true));
    expect(symbols()).toEqual(["pine:b"]);
    await act(async () => void navigate("/positions?side=long&q=btc", true));
    expect(symbols()).toEqual(["tradingview:a"]);
  });

  it("the Exchange tab lists the live bot positions and, without a key, points to the keys tab", async () => {
    await mountAt("#/positions?tab=exchange");
    await settle(() => symbols().length === 1);
    expect(symbols()).toEqual(["tradingview:c"]);
    expect(document.body.textContent).toContain("No exchange key in the vault");
    expect(document.querySelector('a[href="#/settings?tab=keys"]')).not.toBeNull();

    const paperTab = [...document.querySelectorAll('[role="tab"]')].find((b) => b.textContent === "Paper") as HTMLButtonElement;
    await act(async () => paperTab.click());
    expect(window.location.hash).toBe("#/positions");
  });

  it("an unreadable strategy list shows its error where the cycles would be, not a table loading for ever", async () => {
    await mountAt("#/positions", {
      strategy_list: () => {
        throw "storeReadFailed";
      },
    });
    await settle(() => symbols().length === 2);
    await settle(() => [...document.querySelectorAll(".oe-empty[role='alert']")].length === 1);
    expect(document.querySelector(".oe-empty[role='alert']")!.textContent).not.toBe("");
  });
});
