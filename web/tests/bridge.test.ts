import { afterEach, describe, expect, it } from "vitest";
import * as bots from "../src/features/bots/api";
import * as exchange from "../src/features/exchange/api";
import * as shell from "../src/features/app/api";
import * as strategy from "../src/features/strategy/api";
import * as terms from "../src/features/terms/api";
import * as vault from "../src/features/vault/api";
import { NO_BROWSER_FALLBACK, invokeCommand, isInShell, listenEvent } from "../src/bridge/bridge";
import { installFakeShell } from "./fakeShell";
import { blank } from "./harness/records";

afterEach(() => {
  delete window.__VORLO_SHELL__;
});

describe("outside the desktop shell", () => {
  it("is not in the shell without the marker object", () => {
    expect(isInShell()).toBe(false);
  });

  it.each<[string, () => Promise<unknown>]>([
    ["get_endpoints", () => shell.getEndpoints()],
    ["vault_status", () => vault.vaultStatus()],
    ["vault_unlock", () => vault.vaultUnlock("password1")],
    ["membership_restore", () => import("../src/features/membership/api").then((m) => m.membershipRestore())],
    ["exchange_list", () => exchange.exchangeList()],
    ["bot_start", () => bots.botStart("tradingview")],
    ["strategy_list", () => strategy.strategyList()],
  ])("%s rejects with the no-fallback error", async (_name, call) => {
    await expect(call()).rejects.toThrow(NO_BROWSER_FALLBACK);
  });

  it.each<[string, () => Promise<unknown>, unknown]>([
    ["app_quit", () => shell.appQuit(), null],
    ["app_hide_to_tray", () => shell.appHideToTray(), null],
    ["app_tray_labels", () => shell.appTrayLabels("Open vorlo bot", "Quit"), null],
    ["open_help_link", () => shell.openHelpLink("terms"), null],
    ["open_data_dir", () => shell.openDataDir(), null],
    ["app_version", () => shell.appVersion(), "dev"],
    ["terms_status", () => terms.termsStatus(), { accepted: true, acceptedVersion: null }],
    ["terms_accept", () => terms.termsAccept(), { accepted: true, acceptedVersion: null }],
    ["vault_activity", () => vault.vaultActivity(), []],
  ])("%s resolves with its stand-in", async (_name, call, expected) => {
    await expect(call()).resolves.toEqual(expected);
  });

  it("app_info resolves to the preview record", async () => {
    await expect(shell.appInfo()).resolves.toMatchObject({
      version: "dev",
      os: "browser",
      liveBuild: false,
      webview: null,
      dataDir: null,
    });
  });

  it("listenEvent resolves at once to an unsubscribe that does nothing", async () => {
    let calls = 0;
    const off = await listenEvent("vault:auto-locked", () => calls++);
    expect(typeof off).toBe("function");
    expect(() => off()).not.toThrow();
    expect(calls).toBe(0);
  });
});

describe("inside the desktop shell", () => {
  it("invokeCommand hands the name and arguments to the shell and returns its answer", async () => {
    const fake = installFakeShell({ vault_unlock: { state: "unlocked", credentialCount: 2, idleTimeoutMinutes: 30 } });
    expect(isInShell()).toBe(true);
    await expect(invokeCommand("vault_unlock", { password: "hunter22" })).resolves.toEqual({
      state: "unlocked",
      credentialCount: 2,
      idleTimeoutMinutes: 30,
    });
    await invokeCommand("app_version");
    expect(fake.calls).toEqual([
      { name: "vault_unlock", args: { password: "hunter22" } },
      { name: "app_version", args: {} },
    ]);
  });

  it("passes the shell's rejection through as it came", async () => {
    installFakeShell({
      vault_unlock: () => {
        throw "vaultWrongPassword";
      },
    });
    await expect(vault.vaultUnlock("password1")).rejects.toBe("vaultWrongPassword");
  });

  it.each<[string, () => Promise<unknown>, string, object]>([
    ["bot_set_live", () => bots.botSetLive("pine", true, "LIVE"), "bot_set_live", { kind: "pine", enabled: true, confirmation: "LIVE", atRiskUsdt: null }],
    ["strategy_preview", () => strategy.strategyPreview(blank("StrategyConfig")), "strategy_preview", { config: blank("StrategyConfig"), lastPrice: null, botId: null }],
    ["strategy_close", () => strategy.strategyClose("sb_abcdefghijkl"), "strategy_close", { id: "sb_abcdefghijkl", mode: "market" }],
    ["strategy_risk_set", () => strategy.strategyRiskSet(12), "strategy_risk_set", { portfolioDdPct: 12, budgetCapPct: null, rearm: null }],
    ["strategy_close_all", () => strategy.strategyCloseAll(), "strategy_close_all", { reason: null }],
    ["exchange_close_all", () => exchange.exchangeCloseAll("binance", "CLOSE"), "exchange_close_all", { exchangeId: "binance", confirmation: "CLOSE" }],
    ["vault_reset", () => vault.vaultReset("RESET"), "vault_reset", { confirmation: "RESET" }],
    ["app_tray_labels", () => shell.appTrayLabels("Open vorlo bot", "Quit"), "app_tray_labels", { open: "Open vorlo bot", quit: "Quit" }],
    ["app_info", () => shell.appInfo(), "app_info", {}],
  ])("%s sends its arguments, optional ones as null", async (_label, call, name, args) => {
    const fake = installFakeShell();
    await call();
    expect(fake.calls).toEqual([{ name, args }]);
  });

  it("exchange_list is asked again after a failure, then answered from memory", async () => {
    let n = 0;
    const fake = installFakeShell({
      exchange_list: () => {
        n += 1;
        if (n === 1) throw "binanceUnreachable";
        return [{ id: "binance" }];
      },
    });
    await expect(exchange.exchangeList()).rejects.toBe("binanceUnreachable");
    await expect(exchange.exchangeList()).resolves.toEqual([{ id: "binance" }]);
    await expect(exchange.exchangeList()).resolves.toEqual([{ id: "binance" }]);
    expect(fake.calls.filter((c) => c.name === "exchange_list")).toHaveLength(2);
  });

  it("listenEvent delivers payloads until unsubscribed", async () => {
    const fake = installFakeShell();
    const seen: unknown[] = [];
    const off = await listenEvent("backtest:progress", (p) => seen.push(p));
    fake.emit("backtest:progress", { runToken: "t", done: 1, total: 4 });
    fake.emit("pine:result", "other");
    off();
    fake.emit("backtest:progress", { runToken: "t", done: 2, total: 4 });
    expect(seen).toEqual([{ runToken: "t", done: 1, total: 4 }]);
    expect(fake.listeners.get("backtest:progress")?.size).toBe(0);
  });
});
