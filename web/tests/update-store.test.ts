// The update store: what a check's answer or failure leaves, the install with
// its progress, the dismissed version, and the banner's rule.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  bannerShown,
  checkForUpdates,
  DISMISSED_KEY,
  dismissUpdate,
  installUpdate,
  progressPercent,
  resetUpdateStore,
  updateState,
  updateStateText,
} from "../src/features/update/store";
import { installFakeShell, type FakeShell } from "./fakeShell";
import { inEnglish, listening, waitFor } from "./harness/page";

inEnglish();

let fake: FakeShell;
const en = (k: string, o?: Record<string, unknown>) => (o?.version ? `${k}:${String(o.version)}` : k);

beforeEach(() => {
  window.localStorage.removeItem(DISMISSED_KEY);
  resetUpdateStore();
  fake = installFakeShell({});
});
afterEach(() => fake.remove());

describe("update check", () => {
  it.each([
    [{ current: "0.4.0", available: { version: "0.4.1", notes: "n", dateMs: 1 }, off: false }, "available"],
    [{ current: "0.4.0", available: null, off: false }, "upToDate"],
    [{ current: "0.4.0", available: null, off: true }, "off"],
  ])("an answer %j leaves %s", async (answer, status) => {
    fake.answers.app_check_update = answer;
    await checkForUpdates();
    expect(updateState().status).toBe(status);
    expect(updateState().current).toBe("0.4.0");
    expect(updateState().checkedAt).not.toBeNull();
  });

  it.each([
    ["updateCheckFailed|operation timed out", "noInfo", null],
    ["updateCheckFailed|error sending request for url", "noInfo", null],
    ["updateCheckFailed|HTTP status code 404", "noInfo", null],
    ["updateCheckFailed|signature does not match the release key", "error", "signature does not match"],
    ["updateCheckFailed|no release key is configured", "noKey", null],
  ])("a failure %j leaves %s", async (message, status, errorPart) => {
    fake.answers.app_check_update = () => {
      throw message;
    };
    await checkForUpdates();
    const s = updateState();
    expect(s.status).toBe(status);
    if (errorPart) expect(s.error).toContain(errorPart);
    else expect(s.error).toBeNull();
    expect(s.checkedAt).not.toBeNull();
  });

  it("asks once while a check runs", async () => {
    let release: (v: unknown) => void = () => {};
    fake.answers.app_check_update = () => new Promise((r) => (release = r));
    const first = checkForUpdates();
    await checkForUpdates();
    expect(fake.calls.filter((c) => c.name === "app_check_update")).toHaveLength(1);
    release({ current: "0.4.0", available: null, off: false });
    await first;
    expect(updateState().status).toBe("upToDate");
  });
});

describe("update install", () => {
  it("follows the progress and keeps the offer with the error when the install fails", async () => {
    fake.answers.app_check_update = { current: "0.4.0", available: { version: "0.4.1", notes: null, dateMs: null }, off: false };
    await checkForUpdates();
    let fail: (e: unknown) => void = () => {};
    fake.answers.app_install_update = () => new Promise((_, rej) => (fail = rej));
    const run = installUpdate();
    await waitFor(() => expect(fake.calls.some((c) => c.name === "app_install_update")).toBe(true));
    expect(updateState().status).toBe("installing");
    expect(fake.calls.find((c) => c.name === "app_install_update")?.args).toEqual({ confirmation: "UPDATE" });
    await waitFor(() => expect(listening(fake, "app:update-progress")()).toBe(true));
    fake.emit("app:update-progress", { downloaded: 3, total: 7 });
    expect(progressPercent(updateState().progress)).toBe(43);
    fake.emit("app:update-progress", { downloaded: 5, total: null });
    expect(progressPercent(updateState().progress)).toBeNull();
    fail("updateBackupFailed");
    await run;
    const s = updateState();
    expect(s.status).toBe("available");
    expect(s.progress).toBeNull();
    expect(s.error).toBe("The backup before the update failed, so the update was not installed.");
    expect(fake.listeners.get("app:update-progress")?.size ?? 0).toBe(0);
  });

  it("does nothing without an offer", async () => {
    await installUpdate();
    expect(fake.calls.some((c) => c.name === "app_install_update")).toBe(false);
  });
});

describe("the banner", () => {
  it("stays away for the dismissed version only, across a restart", async () => {
    fake.answers.app_check_update = { current: "0.4.0", available: { version: "0.4.1", notes: null, dateMs: null }, off: false };
    await checkForUpdates();
    expect(bannerShown(updateState())).toBe(true);
    dismissUpdate("0.4.1");
    expect(bannerShown(updateState())).toBe(false);
    resetUpdateStore();
    expect(updateState().dismissed).toBe("0.4.1");
    fake.answers.app_check_update = { current: "0.4.0", available: { version: "0.4.2", notes: null, dateMs: null }, off: false };
    await checkForUpdates();
    expect(bannerShown(updateState())).toBe(true);
  });

  it.each([
    ["available", "update.availableChip:0.4.1"],
    ["installing", "update.availableChip:0.4.1"],
    ["upToDate", "update.upToDate"],
    ["error", "update.checkFailed"],
    ["noInfo", "update.noInfo"],
    ["off", "update.offTestnet"],
    ["idle", "settings.summary.notChecked"],
  ] as const)("the state text of %s", (status, text) => {
    const s = { ...updateState(), status, available: { version: "0.4.1", notes: null, dateMs: null } };
    expect(updateStateText(s, en)).toBe(text);
  });
});
