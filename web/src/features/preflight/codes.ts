// The pre-flight's words: a check's code as a sentence, its fix link, and
// the venues a check can be run for.
import { catalogueKey } from "../../bridge/errors";
import { shownNumbersIn, t } from "../../i18n";
import { DASH } from "../../lib/format";
import type { StatusName } from "../../lib/status";
import { ACCOUNT_ORDER } from "../../data/exchange/types";
import type { Verdict } from "./types";

const REFUSED = "binanceRefused";

/** A check's code as text: "—" for none; the refusal code of "binanceRefused…"; else the code's text and its trimmed detail in parentheses. */
export function preflightCodeText(code: string | null | undefined, exchange: string): string {
  if (!code) return DASH;
  if (code.startsWith(REFUSED)) return t("preflight.codes.binanceRefused", { exchange, code: code.slice(REFUSED.length) });
  const bar = code.indexOf("|");
  const head = bar < 0 ? code : code.slice(0, bar);
  const rest = bar < 0 ? "" : code.slice(bar + 1).trim();
  const key = catalogueKey("preflight.codes.", head);
  const text = key ? t(key, { exchange }) : head;
  return rest ? `${text} (${shownNumbersIn(rest)})` : text;
}

const FIX: Record<string, string> = {
  key: "/settings?tab=keys",
  keySafety: "/settings?tab=keys",
  account: "/settings?tab=keys",
  positions: "/positions?tab=exchange",
  liveBots: "/bots",
};

/** Where a check that is not ok is fixed, if anywhere. */
export function fixLinkOf(id: string, verdict: Verdict): string | null {
  return verdict === "ok" ? null : (FIX[id] ?? null);
}

/** Venues whose vaulted key is trade-only, in the fixed order. */
export function preflightVenues(credentials: readonly { exchangeId: string; permission: string }[]): string[] {
  return ACCOUNT_ORDER.filter((id) => credentials.some((c) => c.exchangeId === id && c.permission === "tradeOnly"));
}

export const VERDICT_STATUS: Record<Verdict, StatusName> = { ok: "ok", warn: "needsSetup", fail: "error" };
