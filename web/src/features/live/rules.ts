// The rules of real money: why Live is not available, what must be ready
// before a bot is armed, where orders go, and the pilot's wording.
import { t } from "../../i18n";
import { formatNumber } from "../../lib/format";
import { said, type ControlMessage } from "../../data/bots/refusal";
import type { BotDeskStatus, BotKind, OpenPositionView } from "../../data/bots/types";
import { ACCOUNT_ORDER } from "../../data/exchange/types";
import { heldAfterReset } from "../positions";
import type { CredentialMeta } from "../../data/vault/types";
import type { Readiness, ReadinessItem } from "./types";

/** Venues that can take live orders, in the fixed order. */
export const LIVE_VENUES: readonly string[] = ACCOUNT_ORDER;

export const isLiveVenue = (venue: string): boolean => LIVE_VENUES.includes(venue);

/** Open for live orders: listed in the status's `liveVenues`, or Binance alone when the status has no list. */
export function isVenueOpen(status: Pick<BotDeskStatus, "liveVenues">, venue: string): boolean {
  const list = Array.isArray(status.liveVenues) ? status.liveVenues : null;
  return list ? list.includes(venue) : venue === "binance";
}

/** Venues with a trade-only key in the vault, in the fixed order. */
export function tradeKeyVenues(credentials: readonly Pick<CredentialMeta, "exchangeId" | "permission">[]): string[] {
  return LIVE_VENUES.filter((v) => credentials.some((c) => c.exchangeId === v && c.permission === "tradeOnly"));
}

/** A testnet build: the status is loaded and says Binance is not production. */
export const isTestnetBuild = (loaded: boolean, status: Pick<BotDeskStatus, "binanceIsProduction">): boolean =>
  loaded && status.binanceIsProduction === false;

export interface BlockerInput {
  futures: boolean;
  keyOk: boolean;
  venueOk: boolean;
  venueName: string;
  tradingBlocked: boolean;
  extra?: readonly string[];
}

/** Why Live cannot be chosen, first reason first; empty when it can. */
export function liveBlockers(i: BlockerInput): string[] {
  const out: string[] = [];
  if (!i.futures) out.push(t("liveMode.blockers.futuresOnly"));
  if (i.tradingBlocked) out.push(t("liveMode.blockers.tradingBlocked"));
  if (i.futures && !i.venueOk) out.push(t("liveMode.blockers.venueNotOpen", { exchange: i.venueName }));
  if (i.futures && !i.keyOk) out.push(t("liveMode.blockers.needsKey", { exchange: i.venueName }));
  return [...out, ...(i.extra ?? [])];
}

export interface ReadinessInput {
  vaultUnlocked: boolean;
  keyOk: boolean;
  venueName: string;
  venueOk: boolean;
  tradingBlocked: boolean;
  extra?: readonly ReadinessItem[];
}

/** The checklist before a bot is armed; ready when every item is done. */
export function liveReadiness(i: ReadinessInput): Readiness {
  const items: ReadinessItem[] = [
    { text: said("liveMode.ready.vault"), ok: i.vaultUnlocked, link: { to: "/settings?tab=keys", label: said("liveMode.ready.unlock") } },
    {
      text: said("liveMode.ready.key", { exchange: i.venueName }),
      ok: i.vaultUnlocked && i.keyOk,
      link: { to: "/settings?tab=keys", label: said("botControl.fix.keys") },
    },
    {
      text: said("liveMode.ready.venue", { exchange: i.venueName }),
      ok: i.venueOk,
      link: { to: "/risk?s=preflight", label: said("botControl.fix.preflight") },
    },
    { text: said("liveMode.ready.data"), ok: !i.tradingBlocked, link: { to: "/risk", label: said("botControl.fix.risk") } },
    ...(i.extra ?? []),
  ];
  return { ready: items.every((x) => x.ok === true), items };
}

/** A readiness that is not met, as the bot's control message. */
export const readinessMessage = (r: Readiness): ControlMessage => ({
  tone: "error",
  text: said("liveMode.ready.blocked"),
  items: r.items,
});

export interface TargetInput {
  venue: string;
  venueName: string;
  testnet: boolean;
  sandbox: boolean;
}

/** Where a bot's orders go, in one sentence. */
export function orderTargetText(i: TargetInput): string {
  if (i.venue === "binance") return t(i.testnet ? "bots.live.targetTestnet" : "bots.live.targetProduction");
  return t(i.sandbox ? "bots.live.targetVenueSandbox" : "bots.live.targetVenue", { exchange: i.venueName });
}

/** A live position opened before the vault was reset: the app sends no more orders for it (the positions page's rule). */
export function isHeldPosition(p: Pick<OpenPositionView, "live" | "openedAt">, vaultResetLiveAt: number | null | undefined): boolean {
  return heldAfterReset(p, typeof vaultResetLiveAt === "number" && Number.isFinite(vaultResetLiveAt) ? vaultResetLiveAt : undefined);
}

/** The kinds that can trade real money: futures-based signal bots. */
export const FUTURES_KINDS: readonly BotKind[] = ["futures", "tradingview", "pine"];

/** The pilot's share of the simulated size: one significant digit below 1 %, one decimal below 10 %, else whole. */
export function pilotPct(factor: number): string {
  const pct = factor * 100;
  if (pct < 1) return formatNumber(pct, { maximumSignificantDigits: 1 });
  if (pct < 10) return formatNumber(pct, { minimumFractionDigits: 1, maximumFractionDigits: 1 });
  return formatNumber(pct, { maximumFractionDigits: 0 });
}

/** The pilot line of a strategy bot: a share of the simulated size, or a fixed small size per cycle. */
export const PILOT_CYCLE_USDT = 100;
export function strategyPilotText(count: number, cycleFactor: number | null | undefined): string {
  if (typeof cycleFactor === "number" && cycleFactor > 0) return t("liveMode.strategy.pilotFactor", { count, pct: pilotPct(cycleFactor) });
  return t("liveMode.strategy.pilotFixed", { count, usdt: PILOT_CYCLE_USDT });
}
