// The TradingView tab against a fake shell: the one-time URL, the test alert,
// the switches and the alert results read after each result event.
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { TvLinkTab } from "../src/features/tvlink/TvLinkTab";
import type { TvResult, TvStatus } from "../src/features/tvlink/types";
import type { VaultStore } from "../src/data/vault/store";
import { installFakeShell, type FakeShell } from "./fakeShell";
import { inEnglish, listening, QUIET_DESK, renderInDesk, settler, tearDown } from "./harness/page";
import { blank, type Some } from "./harness/records";

inEnglish();

const base = (): TvStatus =>
  blank("TvStatus", {
    signedIn: true,
    server: { active: false, createdAt: null, lastReceivedAt: null, received24h: 0, pending: 0, lastSeenAt: null },
    serverError: null,
    prefs: { receive: true, execute: false },
    online: true,
    transport: "stream",
    streamError: null,
    lastPollAt: null,
    pending: 0,
    lastError: null,
    notice: { telegram: "", offlineAfterS: 120, notifyOffline: false },
    noticeTouched: false,
    results: [],
  });

const result = (over: Some<TvResult>): TvResult =>
  blank("AlertResult", {
    eventId: "e1",
    receivedAt: Date.now(),
    handledAt: Date.now(),
    strategy: null,
    action: "buy",
    test: true,
    symbol: "BTCUSDT",
    botName: null,
    bot: null,
    mode: null,
    outcome: "tvTestOnly",
    requestedQty: null,
    filledQty: null,
    avgFill: null,
    slippagePct: null,
    latencyMs: 42,
    ...over,
  });

let fake: FakeShell;
let status: TvStatus;
let results: TvResult[];
let root: Root | null = null;
let host: HTMLDivElement;
const settle = settler(10);
const vault = { credentials: [], keysLoaded: 1, status: { state: "unlocked" } } as unknown as VaultStore;

beforeEach(() => {
  status = base();
  results = [];
  fake = installFakeShell({
    ...QUIET_DESK,
    bot_status: null,
    tv_status: () => status,
    tv_create_url: () => {
      status = { ...status, server: { ...status.server!, active: true, createdAt: Date.now() } };
      return { url: "https://relay.example/hook/abc123" };
    },
    tv_send_test: () => status,
    tv_revoke: () => {
      status = { ...status, server: { ...status.server!, active: false } };
      return status;
    },
    tv_set_prefs: (a: { prefs: TvStatus["prefs"] }) => {
      status = { ...status, prefs: a.prefs };
      return status;
    },
    tv_results: () => results,
  });
  host = document.createElement("div");
  document.body.appendChild(host);
});

afterEach(async () => {
  await tearDown(root, host, fake);
  root = null;
});

const button = (text: string) => [...host.querySelectorAll("button")].find((b) => b.textContent?.trim() === text) as HTMLButtonElement | undefined;

async function show() {
  root = await renderInDesk(host, <TvLinkTab />, vault);
  await settle(() => (host.textContent ?? "").includes("No webhook URL yet."));
}

describe("TradingView tab", () => {
  it("shows a created URL once, sends a test alert and lists its outcome after the result event", async () => {
    await show();
    expect(host.textContent).toContain("No alerts read yet.");
    await act(async () => button("Create URL")!.click());
    await settle(() => (host.textContent ?? "").includes("abc123"));
    expect(host.querySelector(".oe-tvurl .oe-codebox__text")?.textContent).toBe("https://relay.example/hook/abc123");
    expect(host.textContent).toContain("Shown once");
    expect(button("Rotate URL")).toBeDefined();

    await act(async () => button("Send test alert")!.click());
    await settle(() => (host.textContent ?? "").includes("Test alert sent."));
    results = [result({}), result({ eventId: "e2", test: false, outcome: "tvSymbolHeldBy|strategy", botName: "Breakout", mode: "paper" })];
    await settle(listening(fake, "tvlink:result"));
    await act(async () => fake.emit("tvlink:result", {}));
    await settle(() => (host.textContent ?? "").includes("Test only · no order"));
    expect(host.textContent).toContain("held by the DCA / Grid bot");
    expect(host.textContent).toContain("Breakout");

    await act(async () => button("Revoke")!.click());
    await settle(() => !(host.textContent ?? "").includes("abc123"));
    expect(host.querySelector(".oe-tvurl .oe-codebox__text")).toBeNull();
  });

  it("turns receive on with execute, and execute off with receive", async () => {
    status = { ...base(), prefs: { receive: false, execute: false } };
    await show();
    const sw = (name: string) =>
      [...host.querySelectorAll<HTMLButtonElement>('[role="switch"]')].find((s) => document.getElementById(s.getAttribute("aria-labelledby")!)?.textContent === name)!;
    await act(async () => sw("Execute alerts").click());
    await settle(() => sw("Receive alerts").getAttribute("aria-checked") === "true");
    expect(fake.calls.filter((c) => c.name === "tv_set_prefs").map((c) => c.args)).toEqual([{ prefs: { receive: true, execute: true } }]);
    await act(async () => sw("Receive alerts").click());
    await settle(() => sw("Execute alerts").getAttribute("aria-checked") === "false");
    expect(fake.calls.filter((c) => c.name === "tv_set_prefs").at(-1)!.args).toEqual({ prefs: { receive: false, execute: false } });
    // Turning receive on again keeps execute off, and each switch says what it does to the other.
    await act(async () => sw("Receive alerts").click());
    await settle(() => sw("Receive alerts").getAttribute("aria-checked") === "true");
    expect(fake.calls.filter((c) => c.name === "tv_set_prefs").at(-1)!.args).toEqual({ prefs: { receive: true, execute: false } });
    const said = (s: HTMLButtonElement) => document.getElementById(s.getAttribute("aria-describedby")!)?.textContent ?? "";
    expect(said(sw("Receive alerts"))).toContain("Turning it off turns Execute alerts off too; turning it on again leaves Execute alerts off.");
    expect(said(sw("Execute alerts"))).toContain("Turning it on turns Receive alerts on too.");
  });

  it("keeps the last status and shows the translated failure", async () => {
    await show();
    fake.answers.tv_create_url = () => {
      throw "tvRateLimited";
    };
    await act(async () => button("Create URL")!.click());
    await settle(() => (host.textContent ?? "").includes("Too many requests"));
    expect(host.textContent).toContain("No webhook URL yet.");
  });
});
