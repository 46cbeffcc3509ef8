// The account page: the name and avatar, the server fact, and sign-out
// through its confirmation.
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AccountPage, avatarLetter, serverText, shownName } from "../src/features/account/AccountPage";
import type { HealthSnapshot } from "../src/data/health/types";
import type { MembershipStore } from "../src/data/membership/store";
import type { VaultStore } from "../src/data/vault/store";
import { installFakeShell, type FakeShell } from "./fakeShell";
import { inEnglish, QUIET_DESK, renderInDesk, settler, tearDown } from "./harness/page";

inEnglish();

describe("account identity", () => {
  it.each([
    [{ displayName: "Ada", email: "ada@example.com" }, "Ada", "A"],
    [{ displayName: null, email: "zed@example.com" }, "zed@example.com", "Z"],
    [{ displayName: " émile", email: null }, " émile", "É"],
    [{ displayName: "  ", email: "" }, "Account", "A"],
  ])("%j shows %s with %s", (view, name, letter) => {
    expect(shownName(view, "Account")).toBe(name);
    expect(avatarLetter(shownName(view, "Account"))).toBe(letter);
  });

  it("has ? for an empty name", () => expect(avatarLetter("   ")).toBe("?"));

  it.each([
    [null, "statusbar.connecting"],
    ["unknown", "statusbar.connecting"],
    ["ok", "statusbar.server.ok"],
    ["warn", "statusbar.server.down"],
    ["down", "statusbar.server.down"],
  ] as const)("server level %s reads %s", (level, key) => {
    const snap = level === null ? null : ({ server: { level, latencyMs: 1 } } as HealthSnapshot);
    expect(serverText(snap).key).toBe(key);
  });
});

let fake: FakeShell;
let root: Root | null = null;
let host: HTMLDivElement;
const settle = settler(10);
const vault = { credentials: [], keysLoaded: 1, status: { state: "unlocked" } } as unknown as VaultStore;

beforeEach(() => {
  fake = installFakeShell({ ...QUIET_DESK, bot_status: null, get_endpoints: { apiBase: "http://127.0.0.1:9", relayUrl: "", deskId: "d", binanceFuturesBase: "", binanceIsProduction: true } });
  host = document.createElement("div");
  document.body.appendChild(host);
});

afterEach(async () => {
  await tearDown(root, host, fake);
  root = null;
});

describe("account page", () => {
  it("shows the e-mail as the heading without a second line, and signs out only after the confirmation", async () => {
    const signOut = vi.fn(async () => {});
    const membership = { view: { authenticated: true, email: "new@example.com", displayName: null, admin: false }, busy: false, error: null, signOut, refresh: vi.fn(async () => {}) } as unknown as MembershipStore;
    Object.defineProperty(window, "innerWidth", { value: 1400, configurable: true });
    root = await renderInDesk(host, <AccountPage />, vault, membership);
    await settle(() => (host.textContent ?? "").includes("http://127.0.0.1:9"));
    expect(host.querySelector(".oe-accountpage__name")?.textContent).toBe("new@example.com");
    expect(host.querySelector(".oe-accountpage__email")).toBeNull();
    expect(host.textContent).toContain("Connecting");
    const signOutButton = [...host.querySelectorAll("button")].find((b) => b.textContent === "Sign out")!;
    await act(async () => signOutButton.click());
    const dialog = document.querySelector('[role="dialog"], [role="alertdialog"]')!;
    expect(dialog.textContent).toContain("Sign out of vorloweb?");
    const cancel = [...dialog.querySelectorAll("button")].find((b) => b.textContent === "Cancel")!;
    await act(async () => cancel.click());
    expect(signOut).not.toHaveBeenCalled();
    await act(async () => signOutButton.click());
    const confirm = [...document.querySelectorAll('[role="dialog"] button, [role="alertdialog"] button')].find((b) => b.textContent === "Sign out") as HTMLButtonElement;
    await act(async () => confirm.click());
    expect(signOut).toHaveBeenCalledTimes(1);
  });
});
