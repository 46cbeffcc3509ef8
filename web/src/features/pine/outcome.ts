// The texts of a Pine action's outcome or note: a code, optionally "|" and
// its arguments.
import { splitCode, translateErrorCode } from "../../bridge/errors";
import { hasKey, t } from "../../i18n";
import { refusalText } from "../bots/refusal";

const GOOD = new Set(["opened", "closed", "flipped"]);
export const goodOutcome = (raw: string) => GOOD.has(splitCode(raw).code);

const CHAINED = new Set(["livePending", "pineFlipCloseFailed", "pineFlipOpenRefused"]);

export function pineOutcomeText(raw: string): string {
  const { code, detail } = splitCode(raw);
  if (code === "pineBelowSymbolMinimum" && detail) {
    const [symbol = "", min = "", size = "", max = ""] = detail.split("|").map((s) => s.trim());
    return t("botsPine.outcome.belowMinimum", { symbol, min, size, max });
  }
  if (CHAINED.has(code) && detail) {
    const head = code === "livePending" ? t("botsPine.outcome.livePending") : t(`errors.${code}`);
    return `${head} · ${pineOutcomeText(detail)}`;
  }
  if (code === "pineSymbolHeldBy") {
    const holder = detail === "strategy" ? t("botsPine.outcome.holderStrategy") : hasKey(`bots.kind.${detail}`) ? t(`bots.kind.${detail}`) : detail;
    return t("botsPine.outcome.heldBy", { detail: holder });
  }
  if (hasKey(`botsPine.outcome.${code}`) && /^[a-zA-Z]+$/.test(code)) return t(`botsPine.outcome.${code}`, { detail });
  if (code.startsWith("pine") && hasKey(`errors.${code}`)) return translateErrorCode(raw);
  return refusalText(raw);
}

/** A compile message of the form "pine" and a capitalised word is one of the bot's own codes. */
export const isPineCode = (message: string) => /^pine[A-Z][A-Za-z]*(\|.*)?$/s.test(message);
