// The Telegram panel against a fake shell that keeps a Telegram status: both
// modes' states and pills, the re-read rhythm, the switches and the failures.
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TelegramPanel } from "../src/features/telegram/TelegramPanel";
import { officialState, ownState, pollEvery, prefsWith, type TelegramStatus, type TgOfficial } from "../src/features/telegram/types";
import { installFakeShell, type FakeShell } from "./fakeShell";
import { inEnglish, renderTranslated, tearDown, typeInto } from "./harness/page";
import { blank, type Some } from "./harness/records";

inEnglish(true);

const official = (over: Some<TgOfficial> = {}): TgOfficial =>
  blank("OfficialView", {
    bot: "QuorvaneOvald_bot",
    available: true,
    signedIn: true,
    linked: false,
    chatLabel: null,
    linkedAt: null,
    linking: null,
    blocked: false,
    paused: false,
    unavailable: false,
    queued: 0,
    checkError: null,
    ...over,
  });

  const base = (over: Some<TelegramStatus> = {}): TelegramStatus =>
    blank("TelegramStatus", {
    mode: "official",
    official: official(),
    tokenSet: false,
    botUsername: null,
    linked: false,
    chatLabel: null,
    linking: null,
    prefs: { enabled: false, commandsEnabled: false, categories: { killSwitch: true, botError: true, stopLoss: true, dealClosed: true } },
    lastError: null,
    lastSentAt: null,
    ...over,
  });

let fake: FakeShell;
let status: TelegramStatus;
let root: Root | null = null;
let host: HTMLDivElement;

const answer = (change: (s: TelegramStatus) => TelegramStatus) => () => {
  status = change(status);
  return status;
};

beforeEach(() => {
  vi.useFakeTimers();
  status = base();
  fake = installFakeShell({
    telegram_status: () => status,
    telegram_set_mode: (a: { mode: TelegramStatus["mode"] }) => answer((s) => ({ ...s, mode: a.mode }))(),
    telegram_set_prefs: (a: { prefs: TelegramStatus["prefs"] }) => answer((s) => ({ ...s, prefs: a.prefs }))(),
    telegram_set_token: (a: { token: string }) => {
      if (a.token.trim() === "bad") throw "telegramTokenRejected";
      return answer((s) => ({ ...s, tokenSet: true, botUsername: "my_alerts_bot" }))();
    },
    telegram_link_code: answer((s) => ({ ...s, linking: { code: "K7M2Q9XA", expiresAtMs: Date.now() + 600_000 } })),
    telegram_official_link: answer((s) => ({ ...s, official: { ...s.official, linking: { code: "ABC123", expiresAtMs: Date.now() + 600_000, bot: "QuorvaneOvald_bot" } } })),
    telegram_official_open: () => status,
    telegram_official_unlink: answer((s) => ({ ...s, official: { ...s.official, linked: false, chatLabel: null, linkedAt: null } })),
    telegram_test: () => status,
    telegram_remove: answer((s) => ({ ...s, tokenSet: false, botUsername: null, linked: false, chatLabel: null, linking: null })),
    telegram_start_over: answer((s) => {
      const next = { ...s };
      delete next.settingsUnreadable;
      return next;
    }),
  });
  host = document.createElement("div");
  document.body.appendChild(host);
});

afterEach(async () => {
  await tearDown(root, host, fake);
  root = null;
  vi.useRealTimers();
});

const text = () => host.textContent ?? "";
const button = (label: string) => [...host.querySelectorAll("button")].find((b) => b.textContent?.trim() === label) as HTMLButtonElement | undefined;
const sw = (name: string) =>
  [...host.querySelectorAll<HTMLButtonElement>('[role="switch"]')].find((s) => document.getElementById(s.getAttribute("aria-labelledby")!)?.textContent === name)!;
const pill = () => host.querySelector(".oe-pill__label")?.textContent;
const reads = () => fake.calls.filter((c) => c.name === "telegram_status").length;
const tick = (ms: number) => act(async () => vi.advanceTimersByTimeAsync(ms));
const click = async (b: HTMLButtonElement | undefined) => {
  expect(b, "button").toBeDefined();
  await act(async () => b!.click());
  await tick(0);
};

async function show() {
  root = await renderTranslated(host, <TelegramPanel />);
  await tick(0);
}

describe("Telegram states", () => {
  it.each<[string, Some<TelegramStatus>, string]>([
    ["none", {}, "none"],
    ["token, no chat", { tokenSet: true }, "noChat"],
    ["code pending", { tokenSet: true, linking: { code: "X", expiresAtMs: 1 } }, "waiting"],
    ["linked wins over a code", { tokenSet: true, linked: true, linking: { code: "X", expiresAtMs: 1 } }, "linked"],
  ])("own bot: %s", (_n, over, want) => expect(ownState(base({ mode: "own", ...over }))).toBe(want));

  it.each<[string, Some<TgOfficial>, string]>([
    ["signed out first", { signedIn: false, available: false, blocked: true, linked: true }, "signedOut"],
    ["unknown sign-in is not signed out", { signedIn: null }, "none"],
    ["service says unavailable", { available: false, linked: true }, "unavailable"],
    ["relay marked it unavailable", { unavailable: true }, "unavailable"],
    ["blocked before linked", { blocked: true, linked: true }, "blocked"],
    ["linked", { linked: true }, "linked"],
    ["code pending", { linking: { code: "A", expiresAtMs: 1, bot: "b" } }, "waiting"],
  ])("official bot: %s", (_n, over, want) => expect(officialState(official(over))).toBe(want));

  it.each<[string, Some<TelegramStatus>, number | null]>([
    ["own without a token", { mode: "own" }, null],
    ["own waiting for /start", { mode: "own", tokenSet: true, linking: { code: "X", expiresAtMs: 1 } }, 2_000],
    ["own linked", { mode: "own", tokenSet: true, linked: true }, 15_000],
    ["official with a code", { official: official({ linking: { code: "A", expiresAtMs: 1, bot: "b" } }) }, 3_000],
    ["official linked, stale code", { official: official({ linked: true, linking: { code: "A", expiresAtMs: 1, bot: "b" } }) }, 15_000],
    ["official idle", {}, 15_000],
  ])("re-read period: %s", (_n, over, want) => expect(pollEvery(base(over))).toBe(want));

  it("changes one preference and keeps the rest", () => {
    const p = base().prefs;
    expect(prefsWith(p, { category: "stopLoss", on: false })).toEqual({ ...p, categories: { ...p.categories, stopLoss: false } });
    expect(prefsWith(p, { enabled: true })).toEqual({ ...p, enabled: true });
    expect(p.categories.stopLoss).toBe(true);
  });
});

describe("Telegram panel, official bot", () => {
  it("while signed out hides the link area, locks the actions and says so", async () => {
    status = base({ official: official({ signedIn: false, linked: true, chatLabel: "@ana" }) });
    await show();
    expect(pill()).toBe("Signed out");
    expect(text()).toContain("Signed out · notifications are paused.");
    expect(button("Send test")!.disabled).toBe(true);
    expect(button("Disconnect")!.disabled).toBe(true);
    expect(button("Connect @QuorvaneOvald_bot")).toBeUndefined();
    expect(host.querySelector(".oe-tg__code")).toBeNull();
  });

  it("gets a code, re-reads every 3 s until linked, then every 15 s", async () => {
    await show();
    expect(pill()).toBe("Not connected");
    await click(button("Connect @QuorvaneOvald_bot"));
    expect(host.querySelector(".oe-tg__codetext")?.textContent).toBe("ABC123");
    expect(text()).toContain("Open Telegram and find @QuorvaneOvald_bot.");
    expect(pill()).toBe("Waiting for the code");
    const before = reads();
    await tick(3_000);
    await tick(3_000);
    expect(reads()).toBe(before + 2);

    status = { ...status, official: { ...status.official, linked: true, linking: null, chatLabel: "@ana" }, prefs: { ...status.prefs, enabled: true } };
    await tick(3_000);
    expect(pill()).toBe("Linked");
    expect(text()).toContain("@ana");
    const linked = reads();
    await tick(14_000);
    expect(reads()).toBe(linked);
    await tick(1_000);
    expect(reads()).toBe(linked + 1);
    // The official bot carries no commands back.
    expect(sw("Commands /status and /stop").disabled).toBe(true);
    expect(sw("Commands /status and /stop").getAttribute("aria-checked")).toBe("false");
  });

  it("opens Telegram with the code and shows a failure in words, keeping the status", async () => {
    status = base({ official: official({ linking: { code: "ABC123", expiresAtMs: Date.now() + 1000, bot: "QuorvaneOvald_bot" } }) });
    await show();
    fake.answers.telegram_official_open = () => {
      throw "tgLinkExpired";
    };
    await click(button("Open in Telegram with the code"));
    expect(fake.calls.some((c) => c.name === "telegram_official_open")).toBe(true);
    expect(text()).toContain("The Telegram link has expired.");
    expect(host.querySelector(".oe-tg__codetext")?.textContent).toBe("ABC123");
  });

  it("shows the queue, the last error and the last check, and sends a test", async () => {
    status = base({ lastError: "tgQueueDropped|3", official: official({ linked: true, queued: 2, checkError: "quorvaneUnreachable" }) });
    await show();
    expect(text()).toContain("Waiting to send");
    expect(text()).toContain("3 waiting messages were dropped (not sent).");
    expect(text()).toContain("Last check");
    await click(button("Send test"));
    expect(text()).toContain("Test message sent.");
  });
});

describe("Telegram panel, own bot", () => {
  it("saves a token, shows the /start line and re-reads every 2 s while waiting", async () => {
    status = base({ mode: "own" });
    await show();
    expect(pill()).toBe("Not set up");
    const input = host.querySelector<HTMLInputElement>('input[type="password"]')!;
    expect(input.getAttribute("autocomplete")).toBe("off");
    expect(input.getAttribute("spellcheck")).toBe("false");
    await typeInto(input, "   ");
    expect(button("Save token")!.disabled).toBe(true);

    await typeInto(input, "bad");
    await click(button("Save token"));
    expect(text()).toContain("Telegram rejected this bot token.");
    expect(input.value).toBe("bad");

    await typeInto(input, "123:abc");
    await click(button("Save token"));
    expect(fake.calls.filter((c) => c.name === "telegram_set_token").at(-1)!.args).toEqual({ token: "123:abc" });
    expect(pill()).toBe("No chat linked");
    expect(host.querySelector('input[type="password"]')).toBeNull();

    await click(button("Get a code"));
    expect(host.querySelector(".oe-tg__codetext")?.textContent).toBe("/start K7M2Q9XA");
    expect(text()).toContain("Send this message to @my_alerts_bot:");
    expect(button("New code")).toBeDefined();
    const before = reads();
    await tick(2_000);
    await tick(2_000);
    expect(reads()).toBe(before + 2);
  });

  it("with notifications off keeps the categories' values but locks them; commands follow their switch", async () => {
    status = base({ mode: "own", tokenSet: true, botUsername: "my_alerts_bot", linked: true, chatLabel: "@ana" });
    status.prefs.categories.stopLoss = false;
    await show();
    expect(pill()).toBe("Linked");
    expect(sw("Stop-loss hit").disabled).toBe(true);
    expect(sw("Stop-loss hit").getAttribute("aria-checked")).toBe("false");
    expect(sw("Trade closed").getAttribute("aria-checked")).toBe("true");

    await click(sw("Send notifications"));
    expect(sw("Stop-loss hit").disabled).toBe(false);
    await click(sw("Commands /status and /stop"));
    expect(fake.calls.filter((c) => c.name === "telegram_set_prefs").map((c) => c.args)).toEqual([
      { prefs: { enabled: true, commandsEnabled: false, categories: { killSwitch: true, botError: true, stopLoss: false, dealClosed: true } } },
      { prefs: { enabled: true, commandsEnabled: true, categories: { killSwitch: true, botError: true, stopLoss: false, dealClosed: true } } },
    ]);
    await click(button("Remove"));
    expect(pill()).toBe("Not set up");
  });

  it("switches the mode, and sets up again after unreadable settings", async () => {
    status = base({ settingsUnreadable: "telegram.settings.unreadable.1700000000000" });
    await show();
    expect(text()).toContain("a copy was kept (telegram.settings.unreadable.1700000000000)");
    await click(button("Set up again"));
    expect(host.querySelector(".oe-tg__unreadable")).toBeNull();

    await click(host.querySelector<HTMLButtonElement>('[role="radio"][data-value="own"]')!);
    expect(fake.calls.filter((c) => c.name === "telegram_set_mode").map((c) => c.args)).toEqual([{ mode: "own" }]);
    expect(pill()).toBe("Not set up");
    // Choosing the mode already in force asks nothing.
    await click(host.querySelector<HTMLButtonElement>('[role="radio"][data-value="own"]')!);
    expect(fake.calls.filter((c) => c.name === "telegram_set_mode")).toHaveLength(1);
  });

  it("says when nothing can be read yet, and polls nothing without a token", async () => {
    fake.answers.telegram_status = () => {
      throw "nope nope";
    };
    await show();
    expect(text()).toContain("nope nope");
    status = base({ mode: "own", settingsUnreadable: "" });
    fake.answers.telegram_status = () => status;
    await tearDown(root, null, null);
    root = await renderTranslated(host, <TelegramPanel />);
    await tick(0);
    expect(text()).toContain("no copy could be kept");
    const n = reads();
    await tick(60_000);
    expect(reads()).toBe(n);
  });
});
