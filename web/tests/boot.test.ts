import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell } from "./fakeShell";

async function freshBoot() {
  vi.resetModules();
  window.localStorage.setItem("ovald-fenu-lang", "en");
  const boot = await import("../src/app/boot");
  const testnet = await import("../src/i18n/testnet");
  const i18n = await import("../src/i18n");
  return { ...boot, ...testnet, ...i18n };
}

afterEach(() => {
  delete window.__VORLO_SHELL__;
  vi.useRealTimers();
});

describe("start-up", () => {
  it("switches testnet wording on for a testnet identity and rebuilds the texts", async () => {
    installFakeShell({ app_info: { version: "0.4.0", identifier: "com.quorvaneovald.fenu.testnet" } });
    const { boot, testnetWordingOn, i18n, t } = await freshBoot();
    await boot();
    expect(testnetWordingOn()).toBe(true);
    i18n.addResource("en", "translation", "common.realBadgeTooltip", "Real orders on the exchange");
    expect(t("common.realBadgeTooltip")).toBe("Testnet orders on the exchange");
    expect(document.documentElement.getAttribute("data-motion")).toBe("full");
  });

  it.each<[string, unknown]>([
    ["a production identity", { version: "0.4.0", identifier: "com.quorvaneovald.fenu" }],
    ["a missing identity", { version: "0.4.0", identifier: null }],
    ["a failing call", () => { throw "appDataDirUnavailable"; }],
  ])("leaves the wording alone for %s", async (_label, answer) => {
    installFakeShell({ app_info: answer });
    const { boot, testnetWordingOn } = await freshBoot();
    await expect(boot()).resolves.toBeUndefined();
    expect(testnetWordingOn()).toBe(false);
  });

  it("does not wait for ever on an app_info that never answers", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout"] });
    installFakeShell({ app_info: () => new Promise(() => {}) });
    const { boot } = await freshBoot();
    let done = false;
    const booting = boot().then(() => {
      done = true;
    });
    await vi.advanceTimersByTimeAsync(2900);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(200);
    await booting;
    expect(done).toBe(true);
  });
});
