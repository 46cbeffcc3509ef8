// A refused manual trade in the user's language: the page's own texts first,
// then the skip-reason texts, then the common error translation.
import { skipReasonText } from "../../bridge/errors";
import { hasKey, t } from "../../i18n";

const CODE_RE = /^[A-Za-z0-9_-]+$/;

export function tradeRefusalText(raw: string): string {
  const bar = raw.indexOf("|");
  const code = (bar < 0 ? raw : raw.slice(0, bar)).trim();
  const detail = bar < 0 ? "" : raw.slice(bar + 1).trim();
  if (CODE_RE.test(code)) {
    for (const prefix of ["positions.newTrade.refusal.", "signalsPage.take.refusal."]) {
      if (hasKey(prefix + code)) return t(prefix + code, { detail });
    }
  }
  return skipReasonText(code, detail);
}
