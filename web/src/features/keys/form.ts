// The exchange keys tab's rules: when a key form may be sent, what it sends,
// the auto-lock choices, and the bots that keep keys from changing.
import type { AddCredentialInput, KeyType } from "../../bridge/records.gen";
import type { BotDeskStatus, BotKind } from "../bots/types";
import type { ExchangeInfo } from "../exchange/types";
import type { LiveView, StrategyBotView } from "../strategy/types";
import type { CredentialMeta } from "../vault/types";

export type { KeyType };

export const LABEL_MAX = 40;
export const REVEAL_MS = 60_000;
export const COPY_NOTE_MS = 2_000;
export const ACTIVITY_SHOWN = 20;
export const IDLE_CHOICES = [5, 15, 30, 60, 240, 480, 720, 1440, 10080, 43200] as const;

export interface KeyFields {
  apiKey: string;
  apiSecret: string;
  passphrase: string;
}

export interface KeyFormState extends KeyFields {
  keyType: KeyType;
  /** The venue (or the stored key) asks for a passphrase. */
  passphraseRequired: boolean;
  /** An Ed25519 key pair waits to be registered. */
  hasKeyPair: boolean;
  busy: boolean;
}

/** Whether a key form may be sent: the key, the secret or the key pair, a required passphrase, and an idle vault. */
export function keyFormReady(f: KeyFormState): boolean {
  if (f.busy || f.apiKey.trim() === "") return false;
  if (f.keyType === "ed25519") return f.hasKeyPair;
  if (f.apiSecret.trim() === "") return false;
  return !f.passphraseRequired || f.passphrase.trim() !== "";
}

export type CredentialInput = AddCredentialInput;

/** What an add or renew sends: trimmed values, no secret or passphrase for an Ed25519 key. */
export function credentialInput(exchangeId: string, label: string, keyType: KeyType, f: KeyFields): CredentialInput {
  const passphrase = keyType === "hmac" ? f.passphrase.trim() : "";
  const input: CredentialInput = {
    exchangeId,
    label,
    apiKey: f.apiKey.trim(),
    apiSecret: keyType === "hmac" ? f.apiSecret.trim() : "",
    keyType,
  };
  if (passphrase !== "") input.passphrase = passphrase;
  return input;
}

/** The label an added key is stored under: the typed one, else the exchange's name. */
export const addLabel = (typed: string, exchangeName: string): string => typed.trim() || exchangeName;

/** A rename may be saved when the new label is not empty and differs. */
export const renameReady = (typed: string, current: string, busy: boolean): boolean => {
  const next = typed.trim();
  return !busy && next !== "" && next !== current;
};

/** The venues a key may be added for: those with an order path, by name. */
export const keyVenues = (catalog: readonly ExchangeInfo[]): ExchangeInfo[] =>
  catalog.filter((e) => !!e.venue?.orders).sort((a, b) => a.name.localeCompare(b.name));

export const needsPassphrase = (e: ExchangeInfo | undefined): boolean => e?.venue?.orders?.keyFields === "keySecretPassphrase";

/** The undo queue's id of a key's removal. */
export const keyQueueId = (c: Pick<CredentialMeta, "exchangeId" | "label">) => `key:${c.exchangeId}:${c.label}`;

/** The label of the key the app signs with for an exchange that holds several; null when it holds one. */
export function inUseLabel(list: readonly CredentialMeta[], exchangeId: string): string | null | undefined {
  const same = list.filter((c) => c.exchangeId === exchangeId);
  if (same.length < 2) return undefined;
  return same.find((c) => c.inUse === true)?.label ?? null;
}

/** Duration text key and count for an auto-lock time in minutes. */
export function durationKey(m: number): { key: string; count?: number } {
  if (m >= 43_200) return { key: "vault.duration.month" };
  if (m >= 10_080) return { key: "vault.duration.week" };
  if (m >= 60) return { key: "vault.duration.hour", count: Math.round(m / 60) };
  return { key: "vault.duration.min", count: m };
}

/** The new password's checks as the change form shows them. */
export function passwordChange(current: string, next: string, confirm: string, busy: boolean) {
  const short = next.length > 0 && next.length < 8;
  const mismatch = confirm !== "" && confirm !== next;
  return { short, mismatch, ready: !busy && current !== "" && next.length >= 8 && next === confirm };
}

export interface LiveBlocker {
  name: string;
  path: string;
}

/** Bots with real money in play: enabled or holding live strategy views, then live signal bots or kinds holding live positions. */
export function liveBlockers(
  views: readonly LiveView[] | null,
  bots: readonly StrategyBotView[] | null,
  status: BotDeskStatus | null,
  kindLabel: (kind: BotKind) => string,
): LiveBlocker[] {
  const out: LiveBlocker[] = [];
  for (const v of views ?? []) {
    if (!v.enabled && !(v.realQty > 0)) continue;
    const bot = bots?.find((b) => b.id === v.botId);
    out.push({ name: bot?.name || v.botId, path: `/bots/${v.botId}` });
  }
  if (!status) return out;
  const rows: { kind: BotKind; id: string }[] = [
    { kind: "tradingview", id: "tradingview" },
    { kind: "pine", id: "pine" },
    { kind: "futures", id: "signal-futures" },
    { kind: "spot", id: "signal-spot" },
    { kind: "pump", id: "signal-pump" },
  ];
  for (const r of rows) {
    const config = status[r.kind];
    const live = !!config && typeof config === "object" && (config.mode === "live" || config.live === true);
    const holds = (status.openPositions ?? []).some((p) => p.botKind === r.kind && p.live);
    if (!live && !holds) continue;
    const name = r.kind === "tradingview" ? config?.tv?.name : r.kind === "pine" ? config?.pine?.name : null;
    out.push({ name: name || kindLabel(r.kind), path: `/bots/${r.id}` });
  }
  return out;
}
