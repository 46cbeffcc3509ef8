// The workspace stores: their rhythms, stopping with the workspace, and the
// vault keep-alive.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { MembershipStore } from "../src/data/membership/store";
import type { VaultStore } from "../src/data/vault/store";
import { createKeepAlive } from "../src/data/workspace/keepalive";
import { DeskProvider, useDeskContext, type DeskContextValue } from "../src/data/workspace/context";
import { startPoll } from "../src/lib/poll";
import { installFakeShell, type FakeShell } from "./fakeShell";
import { inEnglish, QUIET_DESK } from "./harness/page";

inEnglish(true);
beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("poll rhythms", () => {
  it("'after' waits for each answer before the next call; stop ends it", async () => {
    let release!: () => void;
    const run = vi.fn(() => new Promise<void>((r) => (release = r)));
    const h = startPoll(run, 3000, "after");
    expect(run).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(run).toHaveBeenCalledTimes(1);
    release();
    await vi.advanceTimersByTimeAsync(2999);
    expect(run).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(run).toHaveBeenCalledTimes(2);
    h.stop();
    release();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(run).toHaveBeenCalledTimes(2);
    expect(h.alive()).toBe(false);
  });

  it("'fixed' fires on its timer whatever the previous call does, and a failure changes nothing", async () => {
    const run = vi.fn(() => (run.mock.calls.length % 2 ? Promise.reject(new Error("x")) : new Promise<void>(() => {})));
    const h = startPoll(run, 4000, "fixed");
    await vi.advanceTimersByTimeAsync(12_000);
    expect(run).toHaveBeenCalledTimes(4);
    h.stop();
    await vi.advanceTimersByTimeAsync(12_000);
    expect(run).toHaveBeenCalledTimes(4);
  });
});

describe("vault keep-alive", () => {
  it("twenty key presses within a minute touch the vault once; a press after 60 s touches again", () => {
    let now = 0;
    const touch = vi.fn(() => Promise.resolve());
    const activity = createKeepAlive(touch, () => now);
    for (let i = 0; i < 20; i++) {
      activity();
      now += 2000;
    }
    expect(touch).toHaveBeenCalledTimes(1);
    now = 60_000;
    activity();
    expect(touch).toHaveBeenCalledTimes(2);
  });

  it("a failed touch is ignored", async () => {
    const activity = createKeepAlive(() => Promise.reject(new Error("vaultLocked")), () => 0);
    expect(() => activity()).not.toThrow();
  });
});

describe("workspace context", () => {
  let fake: FakeShell;
  afterEach(() => fake?.remove());

  it("polls each store at its rhythm and stops every one when the workspace unmounts", async () => {
    fake = installFakeShell({
      ...QUIET_DESK,
      bot_status: { ...{ liveTradingEnabled: false, openPositions: [], recentSkips: [] }, killSwitchTripped: false, btcRegime: "normal" },
      trades_list: [],
      foreign_fill_status: { liveBuild: true, enabled: true, watching: true, alarms: [], lastError: null, lastCheckMs: null },
      exchange_list: [{ id: "binance", name: "Binance", supportsFutures: true }, { id: "okx", name: "OKX", supportsFutures: true }],
    });
    const vault = { credentials: [{ exchangeId: "okx" }, { exchangeId: "binance" }], status: { state: "unlocked" } } as unknown as VaultStore;
    let seen: DeskContextValue | null = null;
    function Probe() {
      seen = useDeskContext();
      return null;
    }
    const host = document.createElement("div");
    const root = createRoot(host);
    await act(async () => {
      root.render(
        <DeskProvider membership={{} as MembershipStore} vault={vault}>
          <Probe />
        </DeskProvider>,
      );
    });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(12_100);
    });
    const count = (name: string) => fake.calls.filter((c) => c.name === name).length;
    expect(count("bot_status")).toBe(5);
    expect(count("get_health_snapshot")).toBe(4);
    expect(count("strategy_list")).toBe(4);
    expect(count("riskview_get")).toBe(1);
    expect(count("foreign_fill_status")).toBe(1);
    expect(count("exchange_list")).toBe(1);
    expect(fake.calls.find((c) => c.name === "trades_list")?.args).toEqual({ limit: 50 });
    expect(seen!.accountExchanges).toEqual(["binance", "okx"]);
    expect(seen!.accountExchange).toBe("binance");
    expect(seen!.keyedExchanges?.map((e) => e.id)).toEqual(["binance", "okx"]);

    await act(async () => root.unmount());
    const before = fake.calls.length;
    await act(async () => {
      await vi.advanceTimersByTimeAsync(120_000);
    });
    expect(fake.calls.slice(before).map((c) => c.name)).toEqual([]);
  });
});
