// The 12 s undo queue on fake timers.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { commitAllUndo, dismissUndo, pendingUndoIds, resetUndoQueue, scheduleUndo, undo, undoEntries } from "../src/lib/undo";
import { secondsLeft } from "../src/ui/UndoBar";

beforeEach(() => {
  vi.useFakeTimers();
  resetUndoQueue();
});
afterEach(() => {
  resetUndoQueue();
  vi.useRealTimers();
});

const entry = (id: string, commit: () => unknown = () => undefined, restore = vi.fn()) => ({
  id,
  name: `Bot ${id}`,
  commit: vi.fn(commit) as () => string | undefined,
  restore,
});

describe("undo queue", () => {
  it("commits after 12 s and not before", async () => {
    const e = entry("a");
    scheduleUndo(e);
    await vi.advanceTimersByTimeAsync(11_999);
    expect(e.commit).not.toHaveBeenCalled();
    expect(pendingUndoIds().has("a")).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(e.commit).toHaveBeenCalledTimes(1);
    expect(undoEntries()).toEqual([]);
    expect(e.restore).not.toHaveBeenCalled();
  });

  it("scheduling the same id again restarts its 12 s and replaces the entry", async () => {
    const first = entry("a");
    const second = entry("a");
    scheduleUndo(first);
    await vi.advanceTimersByTimeAsync(8000);
    scheduleUndo(second);
    expect(undoEntries()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(8000);
    expect(second.commit).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(4000);
    expect(first.commit).not.toHaveBeenCalled();
    expect(second.commit).toHaveBeenCalledTimes(1);
  });

  it("undo cancels the commit and restores once", async () => {
    const e = entry("a");
    scheduleUndo(e);
    undo("a");
    undo("a");
    await vi.advanceTimersByTimeAsync(20_000);
    expect(e.commit).not.toHaveBeenCalled();
    expect(e.restore).toHaveBeenCalledTimes(1);
    expect(pendingUndoIds().size).toBe(0);
  });

  it("undo after the commit started does nothing; a schedule of the same id is ignored meanwhile", async () => {
    let finish!: (v?: string) => void;
    const e = entry("a", () => new Promise<string | undefined>((r) => (finish = r)));
    scheduleUndo(e);
    await vi.advanceTimersByTimeAsync(12_000);
    expect(undoEntries()[0].inFlight).toBe(true);
    undo("a");
    dismissUndo("a");
    scheduleUndo(entry("a"));
    expect(undoEntries()).toHaveLength(1);
    expect(undoEntries()[0].inFlight).toBe(true);
    finish();
    await vi.advanceTimersByTimeAsync(0);
    expect(undoEntries()).toEqual([]);
    expect(e.restore).not.toHaveBeenCalled();
  });

  it.each<[string, () => unknown, string]>([
    ["an error text", () => "deleteRunning", "deleteRunning"],
    ["a throw", () => Promise.reject(new Error("boom")), "boom"],
    ["an empty throw", () => Promise.reject(""), "?"],
  ])("a commit that answers %s leaves a failed line and restores", async (_what, commit, text) => {
    const e = entry("a", commit);
    scheduleUndo(e);
    await vi.advanceTimersByTimeAsync(12_000);
    expect(undoEntries()).toMatchObject([{ id: "a", failed: text, inFlight: false }]);
    expect(e.restore).toHaveBeenCalledTimes(1);
    expect(pendingUndoIds().has("a")).toBe(false);
    dismissUndo("a");
    expect(undoEntries()).toEqual([]);
  });

  it("commit all commits every waiting entry at once and leaves failed ones", async () => {
    const a = entry("a");
    const b = entry("b", () => "nope");
    scheduleUndo(a);
    scheduleUndo(b);
    await commitAllUndo();
    expect(a.commit).toHaveBeenCalledTimes(1);
    expect(b.commit).toHaveBeenCalledTimes(1);
    await commitAllUndo();
    expect(b.commit).toHaveBeenCalledTimes(1);
    expect(undoEntries().map((x) => x.id)).toEqual(["b"]);
  });

  it("a restore that throws is ignored", async () => {
    const e = entry("a", undefined, vi.fn(() => {
      throw new Error("x");
    }));
    scheduleUndo(e);
    expect(() => undo("a")).not.toThrow();
  });

  it.each<[number, number, number]>([
    [12_000, 0, 12],
    [12_000, 500, 12],
    [12_000, 11_001, 1],
    [12_000, 13_000, 0],
  ])("the bar shows the seconds left rounded up: at %s, now %s → %s", (at, now, s) => {
    expect(secondsLeft(at, now)).toBe(s);
  });
});
