// The strategy live views: fetched when the workspace starts and every 5 s
// after; a failed fetch keeps the list the page already shows.
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { invokeCommand } from "../src/bridge/bridge";
import { useLiveViewsStore } from "../src/data/strategy/store";
import { installFakeShell } from "./fakeShell";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  vi.useRealTimers();
});

function Probe() {
  const { views } = useLiveViewsStore();
  return <span>{views === null ? "none" : views.map((v) => v.botId).join(",") || "empty"}</span>;
}

describe("strategy live views", () => {
  it("polls every 5 s and keeps the list through a failed fetch", async () => {
    const fake = installFakeShell({ strategy_live_status: [{ botId: "sb_a" }] });
    // The shell's module loads once, on real time, before the clock is frozen.
    await invokeCommand("strategy_live_status");
    fake.calls.length = 0;
    vi.useFakeTimers();
    const host = document.createElement("div");
    const root = createRoot(host);
    await act(async () => root.render(<Probe />));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    const calls = () => fake.calls.filter((c) => c.name === "strategy_live_status").length;
    expect([calls(), host.textContent]).toEqual([1, "sb_a"]);

    fake.answers.strategy_live_status = () => Promise.reject("storeReadFailed");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(4_999);
    });
    expect(calls()).toBe(1);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect([calls(), host.textContent]).toEqual([2, "sb_a"]);

    fake.answers.strategy_live_status = [];
    await act(async () => {
      await vi.advanceTimersByTimeAsync(5_000);
    });
    expect([calls(), host.textContent]).toEqual([3, "empty"]);
    await act(async () => root.unmount());
    fake.remove();
  });
});
