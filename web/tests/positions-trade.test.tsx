// The New trade panel on the positions page: the button opens it through the
// address, the form takes the left pane, the preview sits above the tables and
// closing it removes the query.
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { PositionsWithTrade } from "../src/app/pages/PositionsModule";
import type { BotDeskStatus } from "../src/data/bots/types";
import type { VaultStore } from "../src/data/vault/store";
import { startRouter } from "../src/router/router";
import { installFakeShell, type FakeShell } from "./fakeShell";
import { inEnglish, quiet, renderInDesk, settler, tearDown } from "./harness/page";
import { blank, type Some } from "./harness/records";

inEnglish();

let root: Root | null = null;
let host: HTMLElement | null = null;
let fake: FakeShell | null = null;
afterEach(async () => {
  await tearDown(root, host, fake);
  root = host = fake = null;
});

const settle = settler(10, true);

async function mountAt(hash: string, status: Some<BotDeskStatus>) {
  fake = installFakeShell({ bot_status: blank("BotDeskStatus", status), strategy_list: [], exchange_symbols: ["BTCUSDT"] });
  window.history.replaceState({}, "", hash);
  startRouter(hash);
  host = document.createElement("div");
  document.body.append(host);
  const vault = { credentials: [] } as unknown as VaultStore;
  root = await renderInDesk(host, <PositionsWithTrade />, vault);
}

const button = (label: string) => [...document.querySelectorAll("main button, .oe-toolbar button, .oe-panel button")].find((b) => b.textContent === label) as HTMLButtonElement | undefined;
const loaded = () => fake!.calls.some((c) => c.name === "bot_status");

describe("positions page, New trade", () => {
  it("opens the form and its preview through the address and closes them again", async () => {
    await mountAt("#/positions", { futures: { kind: "futures", mode: "paper", live: false } });
    await settle(() => !!button("New trade"));
    await act(async () => button("New trade")!.click());
    expect(window.location.hash).toBe("#/positions?new=1");
    expect(button("New trade")).toBeUndefined();
    expect(document.querySelector('aside[aria-label="New trade"] form')).not.toBeNull();
    expect(document.body.textContent).toContain("— · Long · Futures bot");
    expect(document.body.textContent).toContain("Enter pair, take-profit and stop-loss");
    await settle(() => fake!.calls.some((c) => c.name === "exchange_symbols"));

    await act(async () => button("Close")!.click());
    expect(window.location.hash).toBe("#/positions");
    expect(document.body.textContent).not.toContain("Enter pair, take-profit and stop-loss");
    expect(document.querySelector("aside form")).toBeNull();
  });

  it("offers no New trade without a Futures or Spot bot", async () => {
    await mountAt("#/positions", { futures: null, spot: null });
    await settle(loaded);
    await settle(quiet(fake!));
    expect(button("New trade")).toBeUndefined();
  });
});
