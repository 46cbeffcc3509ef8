// The settings page against a fake shell: the tab from the address, the
// navigation's status lines, the installation facts, and an unbuilt back end
// that never shows as a raw "not found".
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { ALERT_CATEGORIES } from "../src/features/alerts/build";
import { NOTIFY_KEY, resetNotifyPrefs } from "../src/features/alerts/prefs";
import { resetAppInfo } from "../src/features/settings/appInfo";
import { SettingsPage } from "../src/features/settings/SettingsPage";
import { tabOf } from "../src/features/settings/tabs";
import type { VaultStore } from "../src/data/vault/store";
import { navState } from "../src/router/router";
import { ThemeProvider } from "../src/ui/theme";
import { installFakeShell, type FakeShell } from "./fakeShell";
import { inEnglish, QUIET_DESK, renderInDesk, routeTo, settler, tearDown } from "./harness/page";

inEnglish();

let fake: FakeShell;
let root: Root | null = null;
let host: HTMLDivElement;
const settle = settler(10);

const vault = { credentials: [{ exchangeId: "binance", label: "main" }], keysLoaded: 1, status: { state: "unlocked", credentialCount: 1, idleTimeoutMinutes: 30 } } as unknown as VaultStore;

beforeEach(() => {
  window.localStorage.removeItem(NOTIFY_KEY);
  resetNotifyPrefs();
  resetAppInfo();
  fake = installFakeShell({
    ...QUIET_DESK,
    bot_status: null,
    get_endpoints: { apiBase: "http://127.0.0.1:1", relayUrl: "", deskId: "d", binanceFuturesBase: "", binanceIsProduction: false },
    app_info: { version: "0.4.0", os: "linux", arch: "x86_64", shell: null, webview: null, liveBuild: true, identifier: "bot.vorlo.desk.testnet", dataDir: null },
    link_state: () => {
      throw "Command link_state not found";
    },
  });
  host = document.createElement("div");
  document.body.appendChild(host);
});

afterEach(async () => {
  await tearDown(root, host, fake);
  root = null;
});

async function show(hash: string) {
  Object.defineProperty(window, "innerWidth", { value: 1400, configurable: true });
  routeTo(hash);
  root = await renderInDesk(
    host,
    <ThemeProvider>
      <SettingsPage />
    </ThemeProvider>,
    vault,
  );
  await settle(() => fake.calls.some((c) => c.name === "app_info") && (host.textContent ?? "").includes("Testnet"));
}

const heading = () => host.querySelector(".oe-settings__title")?.textContent;
const navItem = (title: string) => [...host.querySelectorAll<HTMLButtonElement>(".oe-settings__navitem")].find((b) => b.querySelector(".oe-settings__navtitle")?.textContent === title)!;

describe("settings tabs", () => {
  it.each([
    [null, "general"],
    ["", "general"],
    ["keys", "keys"],
    ["tradingview", "tradingview"],
    ["nonsense", "general"],
  ])("the parameter %j opens %s", (param, tab) => {
    expect(tabOf(param)).toBe(tab);
  });
});

describe("settings page", () => {
  it("shows General for a tab that names none and moves the parameter with the navigation", async () => {
    await show("#/settings?tab=bogus");
    expect(heading()).toBe("General");
    expect(navItem("General").getAttribute("aria-current")).toBe("page");
    await act(async () => navItem("Exchange keys").click());
    expect(navState().route.query.get("tab")).toBe("keys");
    expect(heading()).toBe("Exchange keys");
    await act(async () => navItem("General").click());
    expect(navState().route.query.has("tab")).toBe(false);
  });

  it("reads the installation facts and keeps a missing desk link out of sight", async () => {
    await show("#/settings?tab=devices");
    await settle(() => fake.calls.some((c) => c.name === "link_state"));
    const text = host.textContent ?? "";
    expect(text).toContain("One build · Testnet");
    expect(text).toContain("Testnet exchange");
    expect(text).toContain("Unlocked · 30 min");
    expect(text).toContain("Keys: 1");
    expect(text).toContain("v0.4.0");
    expect(text).not.toContain("not found");
    expect(text).not.toContain("link_state");
  });

  it.each([
    ["linux", "Follows Linux."],
    ["windows", "Follows Windows."],
  ])("names the desktop the System theme follows on %s", async (os, want) => {
    fake.answers.app_info = { ...(fake.answers.app_info as object), os };
    await show("#/settings?tab=general");
    const system = [...host.querySelectorAll(".oe-themecard")].find((c) => c.querySelector(".oe-themecard__name")?.textContent === "System")!;
    await settle(() => (system.querySelector(".oe-themecard__hint")?.textContent ?? "").startsWith(want));
    expect(system.querySelector(".oe-themecard__hint")?.textContent).toMatch(new RegExp(`^${want} Now: `));
  });

  it("marks the notifications line when categories are off, and Show all turns them back on", async () => {
    await show("#/settings?tab=notifications");
    const status = () => navItem("Notifications").querySelector(".oe-settings__navstatus")!;
    expect(status().textContent).toBe("9 of 9 shown");
    expect(status().getAttribute("data-attention")).toBeNull();
    const switches = () => [...host.querySelectorAll<HTMLButtonElement>('[role="switch"]')];
    expect(switches()).toHaveLength(ALERT_CATEGORIES.length);
    for (const s of switches().slice(1)) await act(async () => s.click());
    expect(status().textContent).toBe("1 of 9 shown");
    expect(status().getAttribute("data-attention")).toBe("true");
    expect(host.textContent).toContain("Hidden from the bell. The bots still act on it.");
    expect(JSON.parse(window.localStorage.getItem(NOTIFY_KEY)!).killSwitch).toBe(true);
    const all = [...host.querySelectorAll("button")].find((b) => b.textContent === "Show all")!;
    await act(async () => all.click());
    expect(status().textContent).toBe("9 of 9 shown");
    expect(all.disabled).toBe(true);
  });
});
