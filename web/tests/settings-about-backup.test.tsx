// The About and Backup tabs against a fake shell: update state in the panel,
// the diagnostics, the backups list, the export stamp and the import report.
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { resetAppInfo } from "../src/features/settings/appInfo";
import { diagnosticsText, systemText } from "../src/features/settings/AboutTab";
import { exportStamp, sizeText } from "../src/features/settings/BackupTab";
import { SettingsPage } from "../src/features/settings/SettingsPage";
import { checkForUpdates, DISMISSED_KEY, resetUpdateStore, updateState } from "../src/features/update/store";
import type { VaultStore } from "../src/data/vault/store";
import { t } from "../src/i18n";
import { ThemeProvider } from "../src/ui/theme";
import { installFakeShell, type FakeShell } from "./fakeShell";
import { inEnglish, QUIET_DESK, renderInDesk, routeTo, settler, tearDown } from "./harness/page";

inEnglish();

let fake: FakeShell;
let root: Root | null = null;
let host: HTMLDivElement;
const settle = settler(10);
const vault = { credentials: [], keysLoaded: 1, status: { state: "unlocked", credentialCount: 0, idleTimeoutMinutes: 30 } } as unknown as VaultStore;
const ENDPOINTS = { apiBase: "http://127.0.0.1:9", relayUrl: "wss://relay.test", deskId: "desk-7", binanceFuturesBase: "https://testnet.fut", binanceIsProduction: false };
const INFO = { version: "0.4.0", os: "linux", arch: "x86_64", shell: "gtk3", webview: "2.44", liveBuild: true, identifier: "bot.vorlo.desk", dataDir: "/data/vorlo" };

beforeEach(() => {
  window.localStorage.removeItem(DISMISSED_KEY);
  resetUpdateStore();
  resetAppInfo();
  fake = installFakeShell({ ...QUIET_DESK, bot_status: null, get_endpoints: ENDPOINTS, app_info: INFO, link_state: null, backup_list: [] });
  host = document.createElement("div");
  document.body.appendChild(host);
});

afterEach(async () => {
  await tearDown(root, host, fake);
  root = null;
});

async function show(tab: string) {
  Object.defineProperty(window, "innerWidth", { value: 1400, configurable: true });
  routeTo(`#/settings?tab=${tab}`);
  root = await renderInDesk(
    host,
    <ThemeProvider>
      <SettingsPage />
    </ThemeProvider>,
    vault,
  );
  await settle(() => fake.calls.some((c) => c.name === "app_info"));
}

const button = (text: string) => [...host.querySelectorAll("button")].find((b) => b.textContent?.trim() === text);
const called = (name: string) => fake.calls.filter((c) => c.name === name);

describe("about tab", () => {
  it("checks on request, offers the version, and marks the installation line", async () => {
    fake.answers.app_check_update = { current: "0.4.0", available: { version: "0.4.1", notes: "Faster ticks.", dateMs: Date.UTC(2026, 11, 1) }, off: false };
    await show("about");
    await act(async () => button("Check for updates")!.click());
    await settle(() => (host.textContent ?? "").includes("0.4.1 available"));
    const text = host.textContent ?? "";
    expect(text).toContain("What's new");
    expect(text).toContain("Faster ticks.");
    expect(text).toContain("A backup is taken before the install (Settings, Backup).");
    expect(button("Install and restart")).toBeDefined();
    const updatesRow = [...host.querySelectorAll(".oe-facts__row")].find((n) => n.querySelector("dt")?.textContent === "Updates")!;
    expect(updatesRow.querySelector("dd")?.textContent).toBe("0.4.1 available");
    expect(updatesRow.querySelector("dd")?.getAttribute("data-tone")).toBe("warn");
  });

  it("a build without a release key says in plain words that it finds no updates, not that a check failed", async () => {
    fake.answers.app_check_update = () => {
      throw "updateCheckFailed|no release key is configured";
    };
    await show("about");
    await act(async () => checkForUpdates());
    await settle(() => (host.textContent ?? "").includes("No updates in this build"));
    const text = host.textContent ?? "";
    expect(text).toContain("This build carries no release key, so it cannot verify a release and finds no updates.");
    expect(text).not.toContain("Check failed");
    expect(text).not.toContain("no release key is configured");
    expect(host.querySelector(".oe-update__error")).toBeNull();
  });

  it("says the testnet build does not update and opens the help links it names", async () => {
    fake.answers.app_check_update = { current: "0.4.0", available: null, off: true };
    fake.answers.open_help_link = null;
    await show("about");
    await act(async () => checkForUpdates());
    await settle(() => (host.textContent ?? "").includes("Off in the testnet build"));
    expect(host.textContent).not.toContain("Every update is verified");
    for (const [label, link] of [
      ["Source code", "source"],
      ["Releases", "releases"],
      ["License text", "licence"],
      ["Report a security issue", "security"],
    ]) {
      await act(async () => button(label)!.click());
      expect(called("open_help_link").at(-1)?.args).toEqual({ link });
    }
    await act(async () => button("Open folder")!.click());
    expect(called("open_data_dir")).toHaveLength(1);
  });

  it.each([
    [{ ...INFO, os: "linux", arch: "x86_64" }, true, "Linux x64"],
    [{ ...INFO, os: "macos", arch: "aarch64" }, true, "macOS ARM64"],
    [{ ...INFO, os: "freebsd", arch: "riscv64" }, true, "freebsd riscv64"],
    [{ ...INFO, os: "windows", arch: "" }, true, "Windows"],
    [INFO, false, "Browser preview"],
  ])("the system of %j in the shell %s reads %s", (info, inShell, text) => {
    expect(systemText(info, inShell, t)).toBe(text);
  });

  it("writes ten lines of diagnostics, with a dash for what is not known", () => {
    const lines = diagnosticsText({ info: INFO, version: "0.4.0", endpoints: ENDPOINTS, update: updateState(), language: "en", inShell: true }, t).split("\n");
    expect(lines).toEqual([
      "vorlo bot 0.4.0",
      "Build: One build",
      "System: Linux x64",
      "WebKit: 2.44",
      "Desktop shell: gtk3",
      "vorloweb API: http://127.0.0.1:9",
      "Relay: wss://relay.test",
      "Binance orders: https://testnet.fut (Testnet exchange)",
      "Updates: Not checked yet",
      "Language: en",
    ]);
    const bare = diagnosticsText({ info: null, version: null, endpoints: null, update: updateState(), language: undefined, inShell: false }, t).split("\n");
    expect(bare[0]).toBe("vorlo bot —");
    expect(bare[7]).toBe("Binance orders: —");
    expect(bare[9]).toBe("Language: —");
  });
});

describe("backup tab", () => {
  it.each([
    [900, "900 B"],
    [1_572_864, "1.5 MB"],
    [1024, "1 KB"],
    [5 * 1024 ** 4, "5,120 GB"],
  ])("%d bytes read %s", (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
  });

  it("stamps an export with the local date and time", () => {
    expect(exportStamp(new Date(2027, 2, 7, 9, 5))).toBe("20270307-0905");
  });

  it("lists the backups, takes one on request and shows a failed list as an error", async () => {
    let entries = [{ name: "b1", kind: "update", fromVersion: null, toVersion: null, atMs: Date.UTC(2026, 11, 30, 12), sizeBytes: 1_572_864 }];
    fake.answers.backup_list = () => entries;
    fake.answers.backup_now = () => {
      entries = [...entries, { name: "b2", kind: "manual", fromVersion: null, toVersion: null, atMs: Date.UTC(2026, 11, 31, 12), sizeBytes: 900 }];
      return entries[1];
    };
    await show("backup");
    await settle(() => (host.textContent ?? "").includes("1.5 MB"));
    expect(host.textContent).toContain("Before update ? → ?");
    await act(async () => button("Back up now")!.click());
    await settle(() => (host.textContent ?? "").includes("900 B"));
    expect(host.textContent).toContain("Manual");
    expect(called("backup_list").length).toBeGreaterThanOrEqual(2);
  });

  it("shows the translated failure when the backups folder cannot be read", async () => {
    fake.answers.backup_list = () => {
      throw "backupDirFailed";
    };
    await show("backup");
    await settle(() => (host.textContent ?? "").includes("The backups folder could not be written."));
    expect(host.querySelector('.oe-empty[data-tone="error"]')).not.toBeNull();
  });

  it("imports the same file twice and reports what was applied", async () => {
    fake.answers.settings_import = ({ json }: { json: string }) => {
      expect(json).toBe('{"format":1}');
      return {
        signalBots: [{ kind: "tradingview", name: null, symbol: null, ok: true, code: null }],
        strategyBots: [
          { kind: "grid", name: "Range", symbol: "BTCUSDT", ok: true, code: null },
          { kind: null, name: null, symbol: null, ok: false, code: "importEntryUnreadable" },
        ],
      };
    };
    fake.answers.settings_export_file = "/data/exports/settings-20270307-0905.json";
    await show("backup");
    const input = host.querySelector<HTMLInputElement>('input[type="file"]')!;
    expect(input.accept).toBe("application/json,.json");
    const choose = async () => {
      const file = new File(['{"format":1}'], "bots.json", { type: "application/json" });
      Object.defineProperty(input, "files", { value: [file], configurable: true });
      await act(async () => input.dispatchEvent(new Event("change", { bubbles: true })));
      await settle(() => (host.textContent ?? "").includes("2 of 3 applied"));
    };
    await choose();
    await choose();
    expect(called("settings_import")).toHaveLength(2);
    const text = host.textContent ?? "";
    expect(text).toContain("TradingView signal bot");
    expect(text).toContain("Settings replaced, Paper");
    expect(text).toContain("Grid · Range · BTCUSDT");
    expect(text).toContain("Added, stopped, Paper");
    expect(text).toContain("Unreadable entry");
    expect(text).toContain("Refused: An entry of this file could not be read and was skipped.");
    await act(async () => button("Export settings")!.click());
    await settle(() => (host.textContent ?? "").includes("Saved to /data/exports/"));
    expect((called("settings_export_file")[0].args as { stamp: string }).stamp).toMatch(/^\d{8}-\d{4}$/);
  });
});
