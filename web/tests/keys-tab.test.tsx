// The Exchange keys tab against a fake shell: adding a key, the reveal
// dialog dropping its values, removal with and without live bots, and the
// vault's own controls.
import { act, type ReactNode } from "react";
import type { Root } from "react-dom/client";
import { I18nextProvider } from "react-i18next";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ExchangeKeysTab } from "../src/features/keys/KeysTab";
import { resetControls } from "../src/features/bots/control";
import { useVaultStore } from "../src/data/vault/store";
import { DeskProvider } from "../src/data/workspace/context";
import { i18n } from "../src/i18n";
import { formatDate } from "../src/lib/format";
import { resetUndoQueue } from "../src/lib/undo";
import { UndoBar } from "../src/ui/UndoBar";
import { installFakeShell, type FakeShell } from "./fakeShell";
import { inEnglish, quiet, QUIET_DESK, renderInto, settler, tearDown, typeInto } from "./harness/page";

inEnglish(true);

const CATALOG = [
  { id: "binance", name: "Binance", supportsFutures: true, venue: { margin: "USDT", live: "verified", orders: { keyFields: "keySecret", testnet: true } } },
  { id: "okx", name: "OKX", supportsFutures: true, venue: { margin: "USDT", live: "notVerified", orders: { keyFields: "keySecretPassphrase", testnet: true } } },
  { id: "kraken", name: "Kraken", supportsFutures: false },
];

const key = (label: string, extra: Record<string, unknown> = {}) => ({
  exchangeId: "binance",
  label,
  apiKeyHint: "AB…YZ",
  permission: "tradeOnly",
  keyType: "hmac",
  addedAt: Date.UTC(2026, 0, 2),
  hasPassphrase: false,
  ...extra,
});

const DESK_STATUS = {
  liveTradingEnabled: true,
  binanceIsProduction: true,
  futures: null,
  spot: null,
  pump: null,
  tradingview: null as unknown,
  openPositions: [] as unknown[],
  recentSkips: [],
  killSwitchTripped: false,
  btcRegime: "normal",
};

let fake: FakeShell | null = null;
let root: Root | null = null;
let host: HTMLDivElement | null = null;
let keys: ReturnType<typeof key>[];

afterEach(async () => {
  await tearDown(root, host, fake);
  root = host = fake = null;
  resetUndoQueue();
  resetControls();
  vi.useRealTimers();
});

function Desk({ children }: { children: ReactNode }) {
  const vault = useVaultStore();
  if (vault.initializing) return null;
  return (
    <I18nextProvider i18n={i18n}>
      <DeskProvider membership={{} as never} vault={vault}>
        {children}
        <UndoBar />
      </DeskProvider>
    </I18nextProvider>
  );
}

const settle = settler(5);

async function mount(start: ReturnType<typeof key>[], extra: Record<string, unknown> = {}) {
  keys = start;
  fake = installFakeShell({
    ...QUIET_DESK,
    exchange_list: CATALOG,
    bot_status: DESK_STATUS,
    vault_status: () => ({ state: "unlocked", credentialCount: keys.length, idleTimeoutMinutes: 240 }),
    vault_list_credentials: () => keys,
    vault_activity: [],
    ...extra,
  });
  host = document.createElement("div");
  document.body.append(host);
  root = await renderInto(host, <Desk><ExchangeKeysTab /></Desk>);
  await settle(() => !!host!.querySelector(".oe-keystab"));
  await settle(quiet(fake));
}

const button = (name: string, within: ParentNode = host!) =>
  [...within.querySelectorAll("button")].find((b) => b.textContent?.trim() === name) as HTMLButtonElement | undefined;
const click = async (b: HTMLElement | undefined) => {
  expect(b).toBeTruthy();
  await act(async () => b!.click());
};
const input = (label: string) => {
  const l = [...host!.querySelectorAll("label")].find((x) => x.textContent?.trim() === label);
  return (l?.htmlFor ? document.getElementById(l.htmlFor) : l?.querySelector("input")) as HTMLInputElement;
};
const calls = (name: string) => fake!.calls.filter((c) => c.name === name);

describe("exchange keys tab", () => {
  it("opens the add form with no key, stores an empty label as the exchange's name, then closes it", async () => {
    await mount([], {
      vault_add_credential: (a: { input: { label: string } }) => {
        keys = [key(a.input.label)];
        return keys;
      },
    });
    expect(host!.textContent).toContain("No exchange keys");
    const add = () => button("Add key", host!.querySelector("form")!)!;
    expect(add().disabled).toBe(true);
    await typeInto(input("API key *"), " AKEY ");
    expect(add().disabled).toBe(true);
    await typeInto(input("API secret *"), "SECRET");
    expect(add().disabled).toBe(false);
    await click(add());
    await settle(() => calls("vault_add_credential").length === 1);
    expect(calls("vault_add_credential")[0].args).toEqual({
      input: { exchangeId: "binance", label: "Binance", apiKey: "AKEY", apiSecret: "SECRET", keyType: "hmac" },
    });
    await settle(() => !host!.querySelector("form[aria-label='Add exchange key']"));
    expect(host!.querySelector("form[aria-label='Add exchange key']")).toBeNull();
    expect(host!.querySelector("[data-key='key:binance:Binance']")).not.toBeNull();
  });

  it("asks for OKX's passphrase and says real money stays off there", async () => {
    await mount([]);
    const select = host!.querySelector("select") as HTMLSelectElement;
    expect([...select.options].map((o) => o.value)).toEqual(["binance", "okx"]);
    await act(async () => {
      select.value = "okx";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(host!.textContent).toContain("Real money on OKX stays off");
    await typeInto(input("API key *"), "a");
    await typeInto(input("API secret *"), "b");
    const add = button("Add key", host!.querySelector("form")!)!;
    expect(add.disabled).toBe(true);
    await typeInto(input("Passphrase *"), "p");
    expect(add.disabled).toBe(false);
  });

  it("adds an Ed25519 key once a key pair is made here, sending no secret", async () => {
    let pending: string | null = null;
    await mount([], {
      vault_ed25519_pending: () => pending,
      vault_ed25519_generate: () => (pending = "ED-PUBLIC-KEY"),
      vault_add_credential: (a: { input: { label: string } }) => (keys = [key(a.input.label, { keyType: "ed25519" })]),
    });
    await click([...host!.querySelectorAll("[role='radio'], button")].find((b) => b.textContent === "Ed25519 key made here") as HTMLElement);
    await settle(() => calls("vault_ed25519_pending").length === 1);
    expect(input("API key *").disabled).toBe(true);
    expect(host!.textContent).not.toContain("API secret");
    await click(button("Create key pair"));
    await settle(() => !!host!.querySelector(".oe-keypair__public"));
    expect((host!.querySelector(".oe-keypair__public") as HTMLTextAreaElement).value).toBe("ED-PUBLIC-KEY");
    await typeInto(input("API key *"), "ED-API-KEY");
    await click(button("Add key", host!.querySelector("form")!));
    await settle(() => calls("vault_add_credential").length === 1);
    expect(calls("vault_add_credential")[0].args).toEqual({
      input: { exchangeId: "binance", label: "Binance", apiKey: "ED-API-KEY", apiSecret: "", keyType: "ed25519" },
    });
  });

  it("renews a key under the same label and asks for its passphrase", async () => {
    await mount([key("main", { hasPassphrase: true })], { vault_replace_credential: () => keys });
    await click(button("Renew"));
    const save = () => button("Save new key")!;
    await typeInto(input("API key *"), "NEW");
    await typeInto(input("API secret *"), "SEC");
    expect(save().disabled).toBe(true);
    await typeInto(input("Passphrase *"), "pp");
    await click(save());
    await settle(() => calls("vault_replace_credential").length === 1);
    expect(calls("vault_replace_credential")[0].args).toEqual({
      input: { exchangeId: "binance", label: "main", apiKey: "NEW", apiSecret: "SEC", passphrase: "pp", keyType: "hmac" },
    });
    await settle(() => !button("Save new key"));
    expect(button("Save new key")).toBeUndefined();
  });

  it("writes the date a key was added in the interface language, not the browser's", async () => {
    await i18n.changeLanguage("tr");
    try {
      await mount([key("main")]);
      const row = host!.querySelector("[data-key='key:binance:main']")!;
      const tr = formatDate(Date.UTC(2026, 0, 2), "tr-TR");
      expect(tr).not.toBe(formatDate(Date.UTC(2026, 0, 2), "en-US"));
      expect(row.textContent).toContain(tr);
    } finally {
      await i18n.changeLanguage("en");
    }
  });

  it("marks the key in use and offers Check again only there", async () => {
    await mount([key("main", { inUse: true }), key("old", { inUse: false })]);
    const main = host!.querySelector("[data-key='key:binance:main']")!;
    const old = host!.querySelector("[data-key='key:binance:old']")!;
    expect(main.textContent).toContain("In use");
    expect(old.textContent).toContain('Not used: the app signs with "main".');
    expect(button("Check again", main)).toBeTruthy();
    expect(button("Check again", old)).toBeUndefined();
  });

  it("shows the values after the password, hides them after 60 s, and drops them on Done", async () => {
    await mount([key("main")], {
      vault_reveal_credential: (a: { password: string }) => {
        if (a.password !== "right-pass") throw "vaultWrongPassword";
        return { apiKey: "THE-KEY", apiSecret: "THE-SECRET", keyType: "hmac" };
      },
    });
    await click(button("Show key"));
    const dialog = () => document.querySelector("[role='dialog']") as HTMLElement | null;
    const pw = () => dialog()!.querySelector("input[type='password']") as HTMLInputElement;
    expect(document.activeElement).toBe(pw());
    await typeInto(pw(), "wrong");
    await click(button("Show", dialog()!));
    await settle(() => calls("vault_reveal_credential").length === 1 && !!dialog()?.querySelector("[role='alert']"));
    expect(pw().value).toBe("");

    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
    await typeInto(pw(), "right-pass");
    await click(button("Show", dialog()!));
    await settle(() => !!dialog()?.querySelector(".oe-reveal__values"));
    expect(dialog()!.textContent).not.toContain("THE-SECRET");
    const secretRow = dialog()!.querySelector("[data-field='apiSecret']")!;
    await click(button("Show", secretRow));
    expect(dialog()!.textContent).toContain("THE-SECRET");
    await act(async () => vi.advanceTimersByTimeAsync(60_500));
    expect(dialog()!.textContent).not.toContain("THE-SECRET");
    expect(dialog()!.textContent).toContain("hidden after 60 seconds");
    vi.useRealTimers();

    await typeInto(pw(), "right-pass");
    await click(button("Show", dialog()!));
    await settle(() => !!dialog()?.querySelector(".oe-reveal__values"));
    await click(button("Done", dialog()!));
    expect(dialog()).toBeNull();
    expect(document.body.textContent).not.toContain("THE-KEY");
  });

  it("closes the reveal dialog on Escape", async () => {
    await mount([key("main")]);
    await click(button("Show key"));
    const dialog = document.querySelector("[role='dialog']")!;
    await act(async () => dialog.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(document.querySelector("[role='dialog']")).toBeNull();
  });

  it("refuses to remove a key while a live bot runs, naming the bot", async () => {
    await mount([key("main")], { bot_status: { ...DESK_STATUS, tradingview: { kind: "tradingview", mode: "live", tv: { name: "Breakout" } } } });
    await settle(() => calls("bot_status").length > 0);
    await settle(quiet(fake!));
    await click(button("Remove"));
    const row = host!.querySelector("[data-key='key:binance:main']")!;
    expect(row.textContent).toContain("Real money is in play");
    expect(row.textContent).toContain("Breakout");
    expect(row.querySelector("a")?.getAttribute("href")).toContain("/bots/tradingview");
    expect(calls("vault_remove_credential")).toEqual([]);
  });

  it("hides a removed key at once and brings it back on undo", async () => {
    await mount([key("main")]);
    await click(button("Remove"));
    expect(host!.querySelector("[data-key='key:binance:main']")).toBeNull();
    await click(button("Undo", document.body));
    expect(host!.querySelector("[data-key='key:binance:main']")).not.toBeNull();
    expect(calls("vault_remove_credential")).toEqual([]);
  });

  it("shows the auto-lock time, keeps a short new password from being sent, and tests connections per stored exchange", async () => {
    await mount([key("main")], {
      cockpit_server: { ok: true, latencyMs: 42, detail: null },
      cockpit_exchange: () => {
        throw "binanceUnreachable";
      },
    });
    const chosen = host!.querySelector("[aria-checked='true'], [aria-pressed='true'], [aria-selected='true']");
    expect(chosen?.textContent).toBe("4 h");
    expect(host!.textContent).toContain("Locks after 4 h without activity.");
    await typeInto(input("Current password"), "old-password");
    await typeInto(input("New password"), "1234567");
    await typeInto(input("Confirm password"), "1234567");
    const change = [...host!.querySelectorAll("button[type='submit']")].find((b) => b.textContent === "Change password") as HTMLButtonElement;
    expect(change.disabled).toBe(true);
    expect(host!.querySelector(".oe-field__hint[data-tone='warn']")?.textContent).toBe("At least 8 characters.");

    const tests = [...host!.querySelectorAll("button")].filter((b) => b.textContent === "Test connection");
    expect(tests).toHaveLength(2);
    await click(tests[0]);
    await click(tests[1]);
    await settle(() => host!.querySelectorAll(".oe-probe[data-state]").length === 2);
    const probes = [...host!.querySelectorAll(".oe-probe")];
    expect(probes[0].textContent).toContain("OK · 42 ms");
    expect(probes[1].getAttribute("data-state")).toBe("failed");
  });
});
