// What happened to an alert, as a sentence; shared with the Pine bot's results.
import { hasKey, shownNumber, t } from "../../i18n";
import { tradeRefusalText } from "../trade";

const GOOD = new Set(["received", "opened", "closed", "flipped", "tvTestOnly"]);
const CHAINED = new Set(["livePending", "tvFlipCloseFailed", "tvFlipOpenRefused"]);
const HOLDER = new Set(["tvCloseNotOwn", "tvSymbolHeldBy"]);

const head = (outcome: string) => {
  const bar = outcome.indexOf("|");
  return bar < 0 ? { code: outcome.trim(), rest: "" } : { code: outcome.slice(0, bar).trim(), rest: outcome.slice(bar + 1) };
};

/** Good outcomes are shown without the down tone. */
export const isGoodOutcome = (outcome: string): boolean => GOOD.has(head(outcome).code);

export function outcomeText(outcome: string): string {
  const { code, rest } = head(outcome);
  const key = `settings.tv.outcome.${code}`;
  if (!/^[A-Za-z0-9_]+$/.test(code) || !hasKey(key)) return tradeRefusalText(outcome);
  if (code === "tvBelowSymbolMinimum") {
    const [symbol = "", min = "", size = "", max = ""] = rest.split("|").map((s) => shownNumber(s.trim()));
    return t(key, { symbol, min, size, max });
  }
  const detailText = rest.trim();
  if (CHAINED.has(code) && detailText) return `${t(key)} · ${outcomeText(detailText)}`;
  if (HOLDER.has(code)) {
    const detail =
      detailText === "strategy" ? t("settings.tv.holderStrategy") : hasKey(`bots.kind.${detailText}`) && detailText ? t(`bots.kind.${detailText}`) : detailText;
    return t(key, { detail });
  }
  return t(key, { detail: shownNumber(detailText) });
}
