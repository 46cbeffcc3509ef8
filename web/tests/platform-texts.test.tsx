// Texts that name the system the app runs on, as the back end reports it:
// the notifications lede, where reduced motion is set, where the sign-in is
// kept, and the FAQ's credential store, in English and German.
import type { ReactNode } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AccountPage } from "../src/features/account/AccountPage";
import { FaqPage } from "../src/features/docs/DocsPage";
import { resetAppInfo } from "../src/features/settings/appInfo";
import { SettingsPage } from "../src/features/settings/SettingsPage";
import type { MembershipStore } from "../src/data/membership/store";
import type { VaultStore } from "../src/data/vault/store";
import { changeLanguage } from "../src/i18n";
import { ThemeProvider } from "../src/ui/theme";
import { installFakeShell, type FakeShell } from "./fakeShell";
import { inEnglish, QUIET_DESK, quiet, renderInDesk, routeTo, settler, tearDown } from "./harness/page";

inEnglish();

// The system asks for reduced motion, so the General tab says where that is set.
vi.stubGlobal("matchMedia", (query: string) => ({ matches: query === "(prefers-reduced-motion: reduce)", addEventListener() {}, removeEventListener() {} }));

let fake: FakeShell;
let root: Root | null = null;
let host: HTMLDivElement;
const settle = settler(10);
const vault = { credentials: [], keysLoaded: 1, status: { state: "unlocked", credentialCount: 0, idleTimeoutMinutes: 30 } } as unknown as VaultStore;
const membership = { view: { authenticated: true, email: "ann@example.com", displayName: "Ann", admin: false }, busy: false, error: null, signOut: async () => {}, refresh: async () => {} } as unknown as MembershipStore;

let os = "linux";
beforeEach(() => {
  resetAppInfo();
  fake = installFakeShell({
    ...QUIET_DESK,
    bot_status: null,
    get_endpoints: { apiBase: "http://127.0.0.1:1", relayUrl: "", deskId: "d", binanceFuturesBase: "", binanceIsProduction: true },
    app_info: () => ({ version: "0.4.0", os, arch: "x86_64", shell: null, webview: null, liveBuild: true, identifier: "bot.vorlo.desk", dataDir: null }),
    link_state: null,
  });
  host = document.createElement("div");
  document.body.appendChild(host);
});

afterEach(async () => {
  await tearDown(root, host, fake);
  root = null;
  await changeLanguage("en");
});

const PAGES: Record<string, [string, () => ReactNode]> = {
  lede: ["#/settings?tab=notifications", () => <ThemeProvider><SettingsPage /></ThemeProvider>],
  motion: ["#/settings?tab=general", () => <ThemeProvider><SettingsPage /></ThemeProvider>],
  account: ["#/account", () => <AccountPage />],
  faq: ["#/faq", () => <FaqPage />],
};

// What each place says on a system in a language; none names another system.
describe.each<[string, string, Record<keyof typeof PAGES, string>, RegExp]>([
  ["linux", "en", { lede: "sent to the Linux desktop's notifications", motion: "where your Linux desktop switches animations", account: "Desktop keyring (Secret Service)", faq: "in the desktop keyring (Secret Service)" }, /Windows|macOS/],
  ["linux", "de", { lede: "an die Benachrichtigungen des Linux-Desktops", motion: "wo Ihr Linux-Desktop Animationen", account: "Schlüsselbund des Desktops (Secret Service)", faq: "Schlüsselspeicher des Systems: Schlüsselbund des Desktops (Secret Service)" }, /Windows|macOS/],
  ["windows", "en", { lede: "sent to Windows notifications", motion: "in Windows Settings", account: "Windows Credential Manager", faq: "in the Windows Credential Manager" }, /Linux|Secret Service/],
  ["windows", "de", { lede: "an die Windows-Benachrichtigungen", motion: "in den Windows-Einstellungen", account: "Windows-Anmeldeinformationsverwaltung", faq: "Schlüsselspeicher des Systems: Windows-Anmeldeinformationsverwaltung" }, /Linux|Secret Service/],
])("on %s in %s", (system, lang, says, others) => {
  it.each(Object.keys(PAGES))("the %s names the system the app runs on", async (place) => {
    os = system;
    await changeLanguage(lang);
    const [hash, page] = PAGES[place];
    routeTo(hash);
    root = await renderInDesk(host, page(), vault, membership);
    // Until the page says it, or has settled saying something else.
    const settled = quiet(fake);
    const want = says[place as keyof typeof PAGES];
    await settle(() => (host.textContent ?? "").includes(want) || (settled() && others.test(host.textContent ?? "")));
    expect(host.textContent).toContain(want);
    expect(host.textContent).not.toMatch(others);
  });
});
