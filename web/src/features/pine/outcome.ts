// The texts of a Pine action's outcome or note: a code, optionally "|" and
// its arguments. The bot's own codes first; the rest read as TradingView
// alert outcomes do.
import { splitCode, translateErrorCode } from "../../bridge/errors";
import { hasKey, shownNumber, t } from "../../i18n";
import { outcomeText } from "../tvlink";

const GOOD = new Set(["opened", "closed", "flipped"]);
export const goodOutcome = (raw: string) => GOOD.has(splitCode(raw).code);

const CHAINED = new Set(["livePending", "pineFlipCloseFailed", "pineFlipOpenRefused"]);

export function pineOutcomeText(raw: string): string {
  const { code, detail } = splitCode(raw);
  if (code === "pineBelowSymbolMinimum" && detail) {
    const [symbol = "", min = "", size = "", max = ""] = detail.split("|").map((s) => shownNumber(s.trim()));
    return t("botsPine.outcome.belowMinimum", { symbol, min, size, max });
  }
  if (CHAINED.has(code) && detail) {
    const head = code === "livePending" ? t("settings.tv.outcome.livePending") : t(`errors.${code}`);
    return `${head} · ${pineOutcomeText(detail)}`;
  }
  if (code === "pineSymbolHeldBy") {
    const holder = detail === "strategy" ? t("settings.tv.holderStrategy") : hasKey(`bots.kind.${detail}`) ? t(`bots.kind.${detail}`) : detail;
    return t("errors.pineSymbolHeldBy", { detail: holder });
  }
  if (/^pine[A-Za-z]*$/.test(code) && hasKey(`errors.${code}`)) return translateErrorCode(raw);
  return outcomeText(raw);
}

/** A compile message of the form "pine" and a capitalised word is one of the bot's own codes. */
export const isPineCode = (message: string) => /^pine[A-Z][A-Za-z]*(\|.*)?$/s.test(message);
