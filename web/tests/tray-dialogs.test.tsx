import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { errorText } from "../src/bridge/errors";
import { loadAppInfo, resetAppInfo } from "../src/data/app/info";
import { changeLanguage, i18n } from "../src/i18n";
import { TrayDialogs } from "../src/features/app/TrayDialogs";
import { installFakeShell, type FakeShell } from "./fakeShell";
import { inEnglish, waitFor } from "./harness/page";

let fake: FakeShell;
let root: Root;
let host: HTMLDivElement;

inEnglish();

async function mount(beforeQuit?: () => unknown) {
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  await act(async () => {
    root.render(
      <I18nextProvider i18n={i18n}>
        <TrayDialogs beforeQuit={beforeQuit} />
      </I18nextProvider>,
    );
  });
  await waitFor(() => {
    expect(fake.listeners.get("app://close-to-tray")?.size).toBe(1);
    expect(fake.listeners.get("app://quit-requested")?.size).toBe(1);
  });
}

async function emit(event: string, payload?: unknown) {
  await act(async () => fake.emit(event, payload));
}

async function click(label: string) {
  const button = [...document.querySelectorAll("button")].find((b) => b.textContent === label);
  if (!button) throw new Error(`no button ${label}`);
  await act(async () => button.click());
}

const dialogTitle = () => document.querySelector(".oe-dialog__title")?.textContent ?? null;
const buttons = () => [...document.querySelectorAll("button")].map((b) => b.textContent);

let os: string | null = null;
beforeEach(() => {
  resetAppInfo();
  os = null;
  fake = installFakeShell({ app_info: () => ({ version: "0.4.0", os, arch: "x86_64", shell: null, webview: null, liveBuild: true, identifier: "bot.vorlo.desk", dataDir: null }) });
});

afterEach(async () => {
  await act(async () => root.unmount());
  host.remove();
  await changeLanguage("en");
  fake.remove();
});

describe("close-to-tray notice and quit confirmation", () => {
  it("shows the notice and hides the window on confirm", async () => {
    await mount();
    await emit("app://close-to-tray");
    expect(dialogTitle()).toBe("The window goes to the tray");
    expect(buttons()).toEqual(["Cancel", "Quit", "Hide window"]);
    await click("Hide window");
    expect(fake.calls.map((c) => c.name)).toContain("app_hide_to_tray");
    expect(dialogTitle()).toBeNull();
  });

  it("uses the menu-bar wording on macOS", async () => {
    vi.spyOn(window.navigator, "userAgent", "get").mockReturnValue("Mozilla/5.0 (Macintosh; Intel Mac OS X 13_0)");
    await mount();
    await emit("app://close-to-tray");
    expect(dialogTitle()).toBe("The window goes to the menu bar");
    expect(document.querySelector(".oe-dialog__body")?.textContent).toContain("icon in the menu bar");
  });

  // The system the back end reports, in each language: the notice and the
  // vault's keychain refusal name what that system has, and no other's.
  const OTHERS = { linux: /macOS|\bMac\b|menu bar|Menüleiste|menü çubu|Windows/, macos: /Windows|Linux|tray|Infobereich|tepsi/i, windows: /macOS|\bMac\b|menu bar|Menüleiste|menü çubu|Linux|Secret Service/ };
  it.each<[keyof typeof OTHERS, string, string, string]>([
    ["linux", "en", "icon in your desktop's system tray", "desktop keyring (Secret Service)"],
    ["linux", "de", "im Infobereich Ihres Desktops", "Schlüsselbund des Desktops (Secret Service)"],
    ["linux", "tr", "sistem tepsisindeki vorlo bot simgesinden", "Masaüstü anahtarlığı (Secret Service)"],
    ["macos", "en", "icon in the menu bar", "enter your Mac login password"],
    ["macos", "de", "in der Menüleiste", "Mac-Anmeldepasswort"],
    ["macos", "tr", "Menü çubuğundaki", "Mac giriş parolanızı"],
    ["windows", "en", "from the tray icon", "from the Credential Manager"],
    ["windows", "de", "über das Symbol im Infobereich", "Anmeldeinformationsverwaltung"],
    ["windows", "tr", "Tepsi simgesinden", "Kimlik Bilgileri Yöneticisi"],
  ])("on %s in %s the notice and the keychain refusal name that system's places", async (system, lang, notice, keychain) => {
    os = system;
    await loadAppInfo();
    await changeLanguage(lang);
    await mount();
    await emit("app://close-to-tray");
    const said = `${dialogTitle()} ${document.querySelector(".oe-dialog__body")?.textContent}`;
    expect(said).toContain(notice);
    expect(said).not.toMatch(OTHERS[system]);
    const refusal = errorText("keychainReadFailed", "");
    expect(refusal).toContain(keychain);
    expect(refusal).not.toMatch(OTHERS[system]);
  });

  it("a quit request replaces the notice and lists paper and live bots", async () => {
    await mount();
    await emit("app://close-to-tray");
    await emit("app://quit-requested", {
      bots: [
        { kind: "tradingview", name: "  ", live: false },
        { kind: "dca", name: null, live: false },
        { kind: "grid", name: "ETH ladder", live: true },
        { kind: "mystery", name: null, live: true },
      ],
    });
    expect(document.querySelectorAll(".oe-dialog")).toHaveLength(1);
    expect(dialogTitle()).toBe("Quit vorlo bot?");
    const sections = [...document.querySelectorAll(".oe-quit__section")];
    expect(sections.map((s) => [...s.querySelectorAll("li")].map((li) => li.textContent))).toEqual([
      ["TradingView", "DCA"],
      ["ETH ladder", "mystery"],
    ]);
    expect(sections[1].textContent).toContain("Stop-loss orders already on the exchange stay there.");
    expect(buttons()).toEqual(["Keep running", "Quit"]);
  });

  it("with no bots shows only the title and the buttons; focus starts on Keep running", async () => {
    await mount();
    await emit("app://quit-requested", { bots: [] });
    expect(document.querySelector(".oe-dialog__body")).toBeNull();
    await act(async () => new Promise<void>((r) => requestAnimationFrame(() => r())));
    expect(document.activeElement?.textContent).toBe("Keep running");
    await click("Keep running");
    expect(dialogTitle()).toBeNull();
    expect(fake.calls.map((c) => c.name)).not.toContain("app_quit");
  });

  it("quitting commits pending work first, even when that fails, then asks the app to quit", async () => {
    const order: string[] = [];
    fake.answers.app_quit = () => {
      order.push("app_quit");
    };
    await mount(() => {
      order.push("beforeQuit");
      throw new Error("undo commit failed");
    });
    await emit("app://quit-requested", { bots: [{ kind: "pine", name: null, live: false }] });
    await click("Quit");
    expect(order).toEqual(["beforeQuit", "app_quit"]);
  });

  it("sends the tray labels in the language in use, again on every change", async () => {
    await mount();
    await waitFor(() => expect(fake.calls.some((c) => c.name === "app_tray_labels")).toBe(true));
    await act(async () => {
      await changeLanguage("de");
    });
    const labels = fake.calls.filter((c) => c.name === "app_tray_labels").map((c) => c.args);
    expect(labels[0]).toEqual({ open: "Open vorlo bot", quit: "Quit" });
    expect(labels.at(-1)).toEqual({ open: "vorlo bot öffnen", quit: "Beenden" });
  });

  it("releases its subscriptions when unmounted", async () => {
    await mount();
    await act(async () => root.unmount());
    expect(fake.listeners.get("app://close-to-tray")?.size).toBe(0);
    expect(fake.listeners.get("app://quit-requested")?.size).toBe(0);
    root = createRoot(host);
  });
});
