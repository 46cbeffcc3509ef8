// The key form's rules: when a form may be sent and what it sends.
import { describe, expect, it } from "vitest";
import { addLabel, credentialInput, durationKey, inUseLabel, keyFormReady, liveBlockers, passwordChange, renameReady, type KeyFormState } from "../src/features/keys/form";
import type { BotDeskStatus } from "../src/features/bots/types";
import type { CredentialMeta } from "../src/features/vault/types";

const base: KeyFormState = { apiKey: "k", apiSecret: "s", passphrase: "", keyType: "hmac", passphraseRequired: false, hasKeyPair: false, busy: false };

describe("key form", () => {
  it.each<[string, Partial<KeyFormState>, boolean]>([
    ["key and secret", {}, true],
    ["blank key", { apiKey: "  " }, false],
    ["blank secret", { apiSecret: " " }, false],
    ["busy vault", { busy: true }, false],
    ["required passphrase missing", { passphraseRequired: true }, false],
    ["required passphrase given", { passphraseRequired: true, passphrase: "p" }, true],
    ["optional passphrase left empty", { passphrase: "" }, true],
    ["ed25519 without a key pair", { keyType: "ed25519", apiSecret: "" }, false],
    ["ed25519 with a key pair, no secret", { keyType: "ed25519", apiSecret: "", hasKeyPair: true }, true],
    ["ed25519 ignores a required passphrase", { keyType: "ed25519", hasKeyPair: true, passphraseRequired: true }, true],
  ])("%s", (_name, patch, ready) => {
    expect(keyFormReady({ ...base, ...patch })).toBe(ready);
  });

  it("sends trimmed values and no passphrase when empty", () => {
    expect(credentialInput("binance", "main", "hmac", { apiKey: " AK ", apiSecret: " SK ", passphrase: "  " })).toEqual({
      exchangeId: "binance",
      label: "main",
      apiKey: "AK",
      apiSecret: "SK",
      keyType: "hmac",
    });
    expect(credentialInput("okx", "o", "hmac", { apiKey: "a", apiSecret: "b", passphrase: " pp " }).passphrase).toBe("pp");
    // An Ed25519 key sends neither secret nor passphrase: the private half is the vault's own.
    expect(credentialInput("binance", "ed", "ed25519", { apiKey: "a", apiSecret: "left over", passphrase: "x" })).toMatchObject({ apiSecret: "", keyType: "ed25519" });
    expect(credentialInput("binance", "ed", "ed25519", { apiKey: "a", apiSecret: "", passphrase: "x" })).not.toHaveProperty("passphrase");
  });

  it.each([
    ["", "Binance", "Binance"],
    ["   ", "OKX", "OKX"],
    [" main ", "Binance", "main"],
  ])("label %j of %s is stored as %j", (typed, name, want) => {
    expect(addLabel(typed, name)).toBe(want);
  });

  it.each<[string, string, boolean, boolean]>([
    ["new", "old", false, true],
    [" old ", "old", false, false],
    ["  ", "old", false, false],
    ["new", "old", true, false],
  ])("rename %j from %j (busy %s) ready %s", (typed, current, busy, ready) => {
    expect(renameReady(typed, current, busy)).toBe(ready);
  });

  it.each<[number, string, number | undefined]>([
    [5, "vault.duration.min", 5],
    [240, "vault.duration.hour", 4],
    [1440, "vault.duration.hour", 24],
    [10080, "vault.duration.week", undefined],
    [43200, "vault.duration.month", undefined],
  ])("auto-lock %i minutes reads %s", (m, key, count) => {
    expect(durationKey(m)).toEqual(count === undefined ? { key } : { key, count });
  });

  it.each<[string, string, string, { short: boolean; mismatch: boolean; ready: boolean }]>([
    ["old", "1234567", "1234567", { short: true, mismatch: false, ready: false }],
    ["old", "12345678", "12345679", { short: false, mismatch: true, ready: false }],
    ["", "12345678", "12345678", { short: false, mismatch: false, ready: false }],
    ["old", "12345678", "12345678", { short: false, mismatch: false, ready: true }],
  ])("password change %j → %j / %j", (current, next, confirm, want) => {
    expect(passwordChange(current, next, confirm, false)).toEqual(want);
  });

  it("names the key in use only when an exchange holds several", () => {
    const key = (label: string, inUse?: boolean) => ({ exchangeId: "binance", label, inUse }) as CredentialMeta;
    expect(inUseLabel([key("a", true)], "binance")).toBeUndefined();
    expect(inUseLabel([key("a", true), key("b", false)], "binance")).toBe("a");
  });

  it("lists live strategy views, then live signal bots and kinds holding live positions", () => {
    const status = {
      tradingview: { kind: "tradingview", mode: "live", tv: { name: "Breakout" } },
      pine: { kind: "pine", mode: "paper" },
      futures: null,
      spot: null,
      pump: { kind: "pump", mode: "paper" },
      openPositions: [{ botKind: "pump", live: true }, { botKind: "pine", live: false }],
    } as unknown as BotDeskStatus;
    const views = [
      { botId: "sb_aaaaaaaaaaaa", enabled: false, realQty: 0 },
      { botId: "sb_bbbbbbbbbbbb", enabled: false, realQty: 0.5 },
    ] as never;
    const bots = [{ id: "sb_bbbbbbbbbbbb", name: "Grid one" }] as never;
    expect(liveBlockers(views, bots, status, (k) => `kind ${k}`)).toEqual([
      { name: "Grid one", path: "/bots/sb_bbbbbbbbbbbb" },
      { name: "Breakout", path: "/bots/tradingview" },
      { name: "kind pump", path: "/bots/signal-pump" },
    ]);
    expect(liveBlockers(null, null, null, String)).toEqual([]);
  });
});
