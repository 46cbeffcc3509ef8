// A refused manual trade in the user's language: the page's own texts first,
// then the skip-reason texts, then the common error translation.
import { catalogueKey, skipReasonText, splitCode } from "../../bridge/errors";
import { shownNumber, t } from "../../i18n";

export function tradeRefusalText(raw: string): string {
  const { code, detail } = splitCode(raw);
  for (const prefix of ["positions.newTrade.refusal.", "signalsPage.take.refusal."]) {
    const key = catalogueKey(prefix, code);
    if (key) return t(key, { detail: shownNumber(detail) });
  }
  return skipReasonText(code, detail);
}
