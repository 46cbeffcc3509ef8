// Telegram as the back end reports it, and the states the panel derives from it.
import type { StatusName } from "../../lib/status";
import type { Categories, OfficialView, TelegramMode, TelegramPrefs, TelegramStatus } from "../../bridge/records.gen";

export type { TelegramStatus } from "../../bridge/records.gen";
export type TgMode = TelegramMode;
export type TgCategory = keyof Categories;
export const TG_CATEGORIES: readonly TgCategory[] = ["killSwitch", "botError", "stopLoss", "dealClosed"];
export type TgPrefs = TelegramPrefs;
export type TgOfficial = OfficialView;

export type OwnState = "none" | "noChat" | "waiting" | "linked";
export type OfficialState = "signedOut" | "unavailable" | "blocked" | "linked" | "waiting" | "none";

export function ownState(s: TelegramStatus): OwnState {
  if (!s.tokenSet) return "none";
  if (s.linked) return "linked";
  return s.linking ? "waiting" : "noChat";
}

export function officialState(o: TgOfficial): OfficialState {
  if (o.signedIn === false) return "signedOut";
  if (o.available === false || o.unavailable) return "unavailable";
  if (o.blocked) return "blocked";
  if (o.linked) return "linked";
  return o.linking ? "waiting" : "none";
}

export const OWN_PILL: Record<OwnState, StatusName> = { none: "notConfigured", noChat: "needsSetup", waiting: "connecting", linked: "connected" };
export const OFFICIAL_PILL: Record<OfficialState, StatusName> = {
  signedOut: "paused",
  unavailable: "down",
  blocked: "disconnected",
  linked: "connected",
  waiting: "connecting",
  none: "needsSetup",
};

/** The re-read period, or null when nothing is polled (own mode without a token). */
export function pollEvery(s: TelegramStatus): number | null {
  if (s.mode === "official") return s.official.linking && !s.official.linked ? 3_000 : 15_000;
  if (!s.tokenSet) return null;
  return ownState(s) === "waiting" ? 2_000 : 15_000;
}

/** The whole preferences with one value changed, as the back end takes them. */
export function prefsWith(p: TgPrefs, change: { enabled: boolean } | { commandsEnabled: boolean } | { category: TgCategory; on: boolean }): TgPrefs {
  const next: TgPrefs = { enabled: p.enabled, commandsEnabled: p.commandsEnabled, categories: { ...p.categories } };
  if ("enabled" in change) next.enabled = change.enabled;
  else if ("commandsEnabled" in change) next.commandsEnabled = change.commandsEnabled;
  else next.categories[change.category] = change.on;
  return next;
}

/** A bot's user name as shown: with its at sign, or a dash when there is none. */
export const atName = (name: string | null | undefined) => (name ? `@${name.replace(/^@+/, "")}` : "—");
