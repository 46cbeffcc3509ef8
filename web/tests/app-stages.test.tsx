// The window from loading through sign-in, vault and terms to the workspace,
// against a fake shell.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { App, screenFor } from "../src/app/App";
import { boot } from "../src/app/boot";
import { i18n, initCatalogue } from "../src/i18n";
import { resetRouter } from "../src/router/router";
import { installFakeShell, type FakeShell } from "./fakeShell";
import { listening, waitFor } from "./harness/page";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = false;

const SIGNED_OUT = { authenticated: false, admin: false };
const SIGNED_IN = { authenticated: true, email: "ann@example.com", displayName: "Ann", admin: false };
const unlocked = { state: "unlocked", credentialCount: 0, idleTimeoutMinutes: 30 };

function workspaceAnswers(): Record<string, unknown> {
  return {
    bot_status: {
      liveTradingEnabled: false,
      binanceIsProduction: true,
      futures: null,
      spot: null,
      pump: null,
      futuresRunning: false,
      spotRunning: false,
      pumpRunning: false,
      openPositions: [],
      recentSkips: [],
      killSwitchTripped: false,
      btcRegime: "normal",
    },
    trades_list: [],
    strategy_list: [],
    strategy_risk_get: { tripped: false, portfolioDdPct: 20 },
    strategy_notes: [],
    strategy_pnl: { recent: [] },
    strategy_live_status: [],
    riskview_get: null,
    get_health_snapshot: {
      exchanges: [{ id: "binance", name: "Binance", level: "ok", latencyMs: 120 }],
      server: { level: "ok", latencyMs: 80 },
      btc: { price: 97123.4 },
      vault: "unlocked",
      generatedAt: 0,
    },
    foreign_fill_status: { liveBuild: false, enabled: false, watching: false, alarms: [], lastError: null, lastCheckMs: null },
    risk_get: null,
    exchange_list: [],
    get_endpoints: { apiBase: "", relayUrl: "", deskId: "", binanceFuturesBase: "https://fapi.binance.com", binanceIsProduction: true },
    app_version: "0.4.0",
    vault_touch: null,
    app_tray_labels: null,
  };
}

let fake: FakeShell;
let root: Root;
let host: HTMLDivElement;

beforeAll(async () => {
  window.localStorage.setItem("ovald-fenu-lang", "en");
  // The pages these walks reach are fetched on first use; fetched here, the
  // first transform of their modules stays out of the waits below.
  await Promise.all([initCatalogue(), import("../src/app/pages/DashboardPage"), import("../src/app/pages/PositionsModule")]);
});

beforeEach(() => {
  window.history.replaceState({}, "", "/");
  resetRouter();
});

afterEach(async () => {
  await act(async () => root?.unmount());
  host?.remove();
  fake?.remove();
});

async function mount() {
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  await act(async () => {
    root.render(
      <I18nextProvider i18n={i18n}>
        <App />
      </I18nextProvider>,
    );
  });
}

function type(label: string, value: string) {
  const field = [...document.querySelectorAll("label")].find((l) => l.textContent === label);
  const input = field ? document.getElementById(field.htmlFor) : null;
  if (!(input instanceof HTMLInputElement)) throw new Error(`no field ${label}`);
  const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  set.call(input, value);
  input.dispatchEvent(new Event("input", { bubbles: true }));
}

const button = (text: string) => [...document.querySelectorAll("button")].find((b) => b.textContent === text) as HTMLButtonElement | undefined;
const heading = () => document.querySelector("h1")?.textContent;

describe("screen precedence", () => {
  it.each<[boolean, boolean, boolean, string, string]>([
    [true, false, false, "absent", "loading"],
    [false, true, false, "absent", "loading"],
    [false, false, false, "unlocked", "signIn"],
    [false, false, true, "absent", "vaultCreate"],
    [false, false, true, "locked", "vaultUnlock"],
    [false, false, true, "unlocked", "workspace"],
  ])("membership loading %s, vault loading %s, signed in %s, vault %s → %s", (mi, vi_, auth, state, want) => {
    expect(screenFor({ initializing: mi, authenticated: auth }, { initializing: vi_, state })).toBe(want);
  });
});

describe("the first answers, asked while the page boots", () => {
  const asked = (name: string) => fake.calls.filter((c) => c.name === name).length;
  // Whether the loading screen showed at any moment of the mount.
  async function mountShowsLoading(): Promise<boolean> {
    let shown = false;
    const watch = new MutationObserver(() => (shown ||= document.querySelector(".oe-stage__loading") !== null));
    watch.observe(document.body, { childList: true, subtree: true });
    await mount();
    watch.disconnect();
    return shown;
  }

  it("draw the screen they decide on the first render, each asked once", async () => {
    fake = installFakeShell({
      app_info: { version: "0.4.0", identifier: "com.quorvaneovald.fenu" },
      membership_restore: SIGNED_OUT,
      vault_status: { state: "absent", credentialCount: 0, idleTimeoutMinutes: 30 },
    });
    await boot();
    expect([asked("membership_restore"), asked("vault_status")]).toEqual([1, 1]);
    expect(await mountShowsLoading()).toBe(false);
    expect(heading()).toBe("Sign in to vorloweb");
    expect([asked("membership_restore"), asked("vault_status")]).toEqual([1, 1]);
  });

  it("wait for an answer slower than app_info's, so its screen is still the first one drawn", async () => {
    fake = installFakeShell({
      app_info: { version: "0.4.0", identifier: "com.quorvaneovald.fenu" },
      membership_restore: () => new Promise((resolve) => setTimeout(() => resolve(SIGNED_OUT), 30)),
      vault_status: { state: "absent", credentialCount: 0, idleTimeoutMinutes: 30 },
    });
    await boot();
    expect(await mountShowsLoading()).toBe(false);
    expect(heading()).toBe("Sign in to vorloweb");
    expect(asked("membership_restore")).toBe(1);
  });

  it("are waited on, not asked again, when they come after the mount; an unlocked vault loads its keys", async () => {
    let answer: (v: unknown) => void = () => {};
    fake = installFakeShell({
      ...workspaceAnswers(),
      app_info: { version: "0.4.0", identifier: "com.quorvaneovald.fenu" },
      membership_restore: () => new Promise((resolve) => (answer = resolve)),
      vault_status: unlocked,
      vault_list_credentials: [],
      terms_status: { accepted: true, acceptedVersion: "0.4.0" },
    });
    // The mount waits for the answer only so long.
    vi.useFakeTimers({ toFake: ["setTimeout"] });
    const booting = boot();
    await vi.advanceTimersByTimeAsync(3000);
    await booting;
    vi.useRealTimers();
    await mount();
    expect(document.querySelector(".oe-stage__loading")).not.toBeNull();
    await act(async () => answer(SIGNED_IN));
    await waitFor(() => expect(document.querySelector("nav.oe-sidebar")).not.toBeNull());
    expect([asked("membership_restore"), asked("vault_status"), asked("vault_list_credentials")]).toEqual([1, 1, 1]);
  });
});

describe("the stages", () => {
  it("walks sign-in, vault creation and terms to the workspace", async () => {
    fake = installFakeShell({
      ...workspaceAnswers(),
      membership_restore: SIGNED_OUT,
      membership_login: ({ password }: { password: string }) => {
        if (password !== "s3cret") throw "serverRejected|Invalid email or password";
        return SIGNED_IN;
      },
      vault_status: { state: "absent", credentialCount: 0, idleTimeoutMinutes: 30 },
      vault_create: unlocked,
      vault_list_credentials: [],
      terms_status: { accepted: false, acceptedVersion: null },
      terms_accept: { accepted: true, acceptedVersion: "0.4.0" },
    });
    await mount();
    await waitFor(() => expect(heading()).toBe("Sign in to vorloweb"));
    expect(button("Sign in")!.disabled).toBe(true);

    await act(async () => {
      type("Email", "ann@example.com");
      type("Password", "wrong");
    });
    await act(async () => button("Sign in")!.click());
    await waitFor(() => expect(document.querySelector('[role="alert"]')?.textContent).toBe("vorloweb refused the request: Invalid email or password"));

    await act(async () => type("Password", "s3cret"));
    await act(async () => button("Sign in")!.click());
    await waitFor(() => expect(heading()).toBe("Create your vault"));
    expect(fake.calls.filter((c) => c.name === "membership_login").at(-1)!.args).toEqual({ email: "ann@example.com", password: "s3cret" });

    await act(async () => {
      type("Vault password", "longenough");
      type("Confirm password", "longenougX");
    });
    expect(document.body.textContent).toContain("Passwords do not match.");
    expect(button("Create vault")!.disabled).toBe(true);
    await act(async () => type("Confirm password", "longenough"));
    expect(button("Create vault")!.disabled).toBe(false);
    await act(async () => button("Create vault")!.click());

    await waitFor(() => expect(heading()).toBe("Terms"));
    expect(fake.calls.find((c) => c.name === "vault_create")!.args).toEqual({ password: "longenough" });
    expect(window.location.hash).toBe("#/dashboard");
    expect(document.querySelector("nav.oe-sidebar")).not.toBeNull();
    expect(document.querySelector("footer.oe-statusbar")).not.toBeNull();

    await act(async () => button("Continue")!.click());
    expect(document.body.textContent).toContain("Tick the box to continue.");
    expect(fake.calls.some((c) => c.name === "terms_accept")).toBe(false);
    const box = document.querySelector<HTMLInputElement>('.oe-terms input[type="checkbox"]')!;
    await act(async () => box.click());
    await act(async () => button("Continue")!.click());
    // Pages are fetched on first use: the heading and the title come with the page.
    await waitFor(() => expect(heading()).toBe("Dashboard"));
    await waitFor(() => expect(document.title).toBe("Dashboard - vorlo bot"));
  });

  it("the unlock screen offers the reset, which sends the word RESET", async () => {
    fake = installFakeShell({
      ...workspaceAnswers(),
      membership_restore: SIGNED_IN,
      vault_status: { state: "locked", credentialCount: 1, idleTimeoutMinutes: 30 },
      vault_unlock: () => {
        throw "vaultWrongPassword";
      },
      vault_reset: { state: "absent", credentialCount: 0, idleTimeoutMinutes: 30 },
    });
    await mount();
    await waitFor(() => expect(heading()).toBe("Unlock your vault"));
    await act(async () => type("Vault password", "1234567"));
    expect(button("Unlock")!.disabled).toBe(true);
    await act(async () => type("Vault password", "12345678"));
    await act(async () => button("Unlock")!.click());
    await waitFor(() => expect(document.querySelector('[role="alert"]')?.textContent).toBe("Wrong password. Check it and try again."));

    await act(async () => button("Forgot your password? Reset vault")!.click());
    expect(document.body.textContent).toContain("cannot be undone");
    await act(async () => button("Reset vault")!.click());
    await waitFor(() => expect(heading()).toBe("Create your vault"));
    expect(fake.calls.find((c) => c.name === "vault_reset")!.args).toEqual({ confirmation: "RESET" });
  });

  it("an automatic lock unmounts the workspace and its polling stops", async () => {
    fake = installFakeShell({
      ...workspaceAnswers(),
      membership_restore: SIGNED_IN,
      vault_status: unlocked,
      vault_list_credentials: [],
      terms_status: { accepted: true, acceptedVersion: "0.4.0" },
    });
    await mount();
    await waitFor(() => expect(heading()).toBe("Dashboard"));
    await waitFor(() => expect(fake.calls.some((c) => c.name === "bot_status")).toBe(true));
    await waitFor(() => expect(listening(fake, "vault:auto-locked")()).toBe(true));
    await act(async () => fake.emit("vault:auto-locked", { state: "locked", credentialCount: 0, idleTimeoutMinutes: 30 }));
    await waitFor(() => expect(heading()).toBe("Unlock your vault"));
    const polled = fake.calls.length;
    await new Promise((r) => setTimeout(r, 50));
    expect(fake.calls.slice(polled).map((c) => c.name)).toEqual([]);
  });

  it("before acceptance the positions page shows, every other route the terms", async () => {
    fake = installFakeShell({
      ...workspaceAnswers(),
      membership_restore: SIGNED_IN,
      vault_status: unlocked,
      vault_list_credentials: [],
      terms_status: () => {
        throw "appDataDirUnavailable";
      },
    });
    window.history.replaceState({}, "", "/#/positions");
    await mount();
    await waitFor(() => expect(heading()).toBe("Positions & orders"));
    await act(async () => {
      window.location.hash = "#/history";
      window.dispatchEvent(new PopStateEvent("popstate"));
    });
    await waitFor(() => expect(heading()).toBe("Terms"));
  });
});
