// The TradingView link as the back end reports it.
import type { TvStatus } from "../../bridge/records.gen";

export type {
  AlertResult as TvResult,
  ServerSettings as TvNotice,
  ServerStatus as TvServer,
  TvStatus,
} from "../../bridge/records.gen";

export type UrlState = "signedOut" | "unknown" | "active" | "none";

export function urlState(s: TvStatus): UrlState {
  if (!s.signedIn) return "signedOut";
  if (!s.server) return "unknown";
  return s.server.active ? "active" : "none";
}

export const URL_PILL = { signedOut: "notConfigured", unknown: "error", none: "needsSetup", active: "connected" } as const;

export type LinkState = "off" | "online" | "offline";
export const linkStateOf = (s: TvStatus): LinkState => (!s.prefs?.receive ? "off" : s.online ? "online" : "offline");

/** The preferences a switch sends: receive off takes execute with it; execute on brings receive. */
export function prefsFor(current: { receive: boolean; execute: boolean }, which: "receive" | "execute", on: boolean) {
  if (which === "receive") return on ? { receive: true, execute: current.execute } : { receive: false, execute: false };
  return on ? { receive: true, execute: true } : { receive: current.receive, execute: false };
}
