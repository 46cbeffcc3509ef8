// The New trade panel on the positions page: the button opens it through the
// address, the form takes the left pane, the preview sits above the tables and
// closing it removes the query.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { PositionsWithTrade } from "../src/app/pages/PositionsModule";
import { DEFAULT_BOT_STATUS, type BotDeskStatus } from "../src/features/bots/types";
import type { MembershipStore } from "../src/features/membership/store";
import type { VaultStore } from "../src/features/vault/store";
import { DeskProvider } from "../src/features/workspace/context";
import { i18n, initCatalogue } from "../src/i18n";
import { resetRouter, startRouter } from "../src/router/router";
import { installFakeShell, type FakeShell } from "./fakeShell";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

beforeAll(async () => {
  window.localStorage.setItem("ovald-fenu-lang", "en");
  await initCatalogue();
});

let root: Root | null = null;
let host: HTMLElement | null = null;
let fake: FakeShell | null = null;
afterEach(async () => {
  if (root) await act(async () => root!.unmount());
  host?.remove();
  fake?.remove();
  resetRouter();
  root = host = fake = null;
});

async function settle(until: () => boolean) {
  for (let i = 0; i < 50 && !until(); i++) await act(async () => new Promise((r) => setTimeout(r, 10)));
  expect(until()).toBe(true);
}

async function mountAt(hash: string, status: Partial<BotDeskStatus>) {
  fake = installFakeShell({ bot_status: { ...DEFAULT_BOT_STATUS, ...status }, strategy_list: [], exchange_symbols: ["BTCUSDT"] });
  window.history.replaceState({}, "", hash);
  startRouter(hash);
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  const vault = { credentials: [] } as unknown as VaultStore;
  await act(async () =>
    root!.render(
      <I18nextProvider i18n={i18n}>
        <DeskProvider membership={{} as MembershipStore} vault={vault}>
          <PositionsWithTrade />
        </DeskProvider>
      </I18nextProvider>,
    ),
  );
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
    expect(document.querySelector('aside form')).toBeNull();
  });

  it("offers no New trade without a Futures or Spot bot", async () => {
    await mountAt("#/positions", { futures: null, spot: null });
    await settle(loaded);
    await act(async () => new Promise((r) => setTimeout(r, 20)));
    expect(button("New trade")).toBeUndefined();
  });
});
