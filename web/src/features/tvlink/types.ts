// The TradingView link as the back end reports it.
export interface TvServer {
  active: boolean;
  createdAt: number | null;
  lastReceivedAt: number | null;
  received24h: number;
  pending: number;
  lastSeenAt: number | null;
}

export interface TvNotice {
  telegram: string | null;
  offlineAfterS: number | null;
  notifyOffline: boolean | null;
}

export interface TvResult {
  eventId: string;
  receivedAt: number | null;
  handledAt: number;
  strategy: string | null;
  action: string | null;
  test: boolean;
  symbol: string | null;
  botName: string | null;
  bot: string | null;
  mode: string | null;
  outcome: string;
  requestedQty: number | null;
  filledQty: number | null;
  avgFill: number | null;
  slippagePct: number | null;
  latencyMs: number | null;
}

export interface TvStatus {
  signedIn: boolean;
  server: TvServer | null;
  serverError: string | null;
  prefs: { receive: boolean; execute: boolean };
  online: boolean;
  transport: "stream" | "poll" | null;
  streamError: string | null;
  lastPollAt: number | null;
  pending: number;
  lastError: string | null;
  notice: TvNotice | null;
  noticeTouched: boolean;
  results: TvResult[];
}

declare module "../../bridge/records" {
  interface RecordTypes {
    TvStatus: TvStatus;
    AlertResult: TvResult;
  }
}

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
