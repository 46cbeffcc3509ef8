// Back-end failures arrive as codes ("code" or "code|detail"); the page turns
// them into sentences of the user's language here.
import { countOfDetail, hasKey, shownNumber, t } from "../i18n";
import { formatNumber } from "../lib/format";
import { textContext } from "../lib/platform";

// Anything that is not a plain identifier is prose (or garbage) and never a
// catalogue key; keeping it out also keeps separators like ":" from being read
// as a namespace.
const CODE_RE = /^[A-Za-z0-9_-]+$/;

/** The catalogue key of a code under a prefix, when the code is one and the key exists. */
export function catalogueKey(prefix: string, code: string): string | null {
  if (!code || !CODE_RE.test(code)) return null;
  const key = prefix + code;
  return hasKey(key) ? key : null;
}

/** A failure's code and its detail, each trimmed. */
export function splitCode(raw: string): { code: string; detail: string } {
  const bar = raw.indexOf("|");
  if (bar < 0) return { code: raw.trim(), detail: "" };
  return { code: raw.slice(0, bar).trim(), detail: raw.slice(bar + 1).trim() };
}

export function translateErrorCode(raw: string): string {
  const { code, detail } = splitCode(raw);
  const key = catalogueKey("errors.", code);
  if (!key) return raw;
  const shown = shownNumber(detail);
  // A code whose text differs by system ("keychainReadFailed") reads as the system the app runs on.
  const count = countOfDetail(detail);
  const text = t(key, { detail: shown, count, context: textContext() });
  // A text may give the detail as its count, written as the language writes numbers.
  const said = text.includes(shown) || (Number.isFinite(count) && text.includes(formatNumber(count, { maximumFractionDigits: 2 })));
  if (shown && !said) return `${text} (${shown})`;
  return text;
}

function messageOf(err: unknown): string | null {
  if (typeof err === "string") return err.trim() ? err : null;
  if (typeof err === "object" && err !== null && "message" in err) {
    const message = (err as { message: unknown }).message;
    if (typeof message === "string" && message.trim()) return message;
  }
  return null;
}

export function errorText(err: unknown, fallback: string): string {
  const message = messageOf(err);
  return message === null ? fallback : translateErrorCode(message);
}

export function rawErrorText(err: unknown, fallback: string): string {
  return messageOf(err) ?? fallback;
}

export function vetoReasonText(code: string): string {
  const key = catalogueKey("bots.vetoReason.", code.trim());
  return key ? t(key) : translateErrorCode(shownNumber(code));
}

/** Text of a skipped signal: the reason's text with values taken from the skip's detail. */
export function skipReasonText(reason: string, detail?: string | null): string {
  const rest = detail ?? "";
  const values: Record<string, unknown> = {};
  const closed = reason === "vetoClosed" ? /^\s*(\d+)\s*\|(.*)$/s.exec(rest) : null;
  if (closed) {
    values.count = Number(closed[1]);
    values.detail = vetoReasonText(closed[2]);
  } else {
    values.detail = rest.trim() ? vetoReasonText(rest) : "";
    const count = countOfDetail(rest);
    if (Number.isFinite(count)) values.count = count;
  }
  const key = catalogueKey("bots.skipReasons.", reason.trim());
  return key ? t(key, values) : translateErrorCode(rest.trim() ? `${reason}|${rest}` : reason);
}

export interface StrategyErrorOptions {
  /** Budget floor of the bot's symbol in USDT, when known. */
  budgetFloor?: number | null;
}

function present(part: string | undefined): part is string {
  return part !== undefined && part !== "";
}

function keyed(key: string, values: Record<string, unknown>): string | null {
  return hasKey(key) ? t(key, values) : null;
}

export function strategyErrorText(raw: string, opts: StrategyErrorOptions = {}): string {
  // The back end writes its numbers the English way; each is shown in the language's.
  const parts = raw.split("|").map((p) => shownNumber(p.trim()));
  const [code, second, third, fourth] = parts;
  if (!code || !CODE_RE.test(code)) return raw;
  let text: string | null = null;
  switch (code) {
    case "budgetCapReached":
      if (present(third) && present(fourth)) text = keyed("strategy.errors.budgetCapDetail", { free: third, limit: fourth });
      break;
    case "liveOrderBelowMinNotional":
      if (present(second) && present(third)) text = keyed("strategy.errors.liveOrderBelowMinAt", { min: second, price: third });
      break;
    case "paperOrderBelowSymbolMin":
      if (present(second) && present(third))
        text = keyed("strategy.errors.paperOrderBelowSymbolMinAt", { min: second, price: third });
      break;
    case "liveTpBelowTakerFees":
    case "liveGridStepBelowTakerFees":
      if (present(second) && present(third)) text = keyed(`strategy.errors.${code}At`, { value: second, min: third });
      break;
    case "stopMarginPastLiquidation":
      if (present(third)) text = keyed("strategy.errors.stopMarginPastLiquidationAt", { max: third });
      break;
    case "budgetBelowMinNotional": {
      const floor = opts.budgetFloor;
      if (typeof floor === "number" && Number.isFinite(floor))
        text = keyed("strategy.errors.budgetBelowMinNotionalMin", { min: formatNumber(floor, { minimumFractionDigits: 2, maximumFractionDigits: 2 }) });
      break;
    }
  }
  if (text !== null) return text;
  // A code of the shared catalogue (the data health gate's, the store's) reads as there.
  return keyed(`strategy.errors.${code}`, { detail: second ?? "" }) ?? translateErrorCode(raw);
}

export function backtestErrorText(raw: string): string {
  const { code, detail } = splitCode(raw);
  const key = catalogueKey("backtest.errors.", code);
  if (!key) return strategyErrorText(raw);
  const text = t(key);
  return detail ? `${text} (${shownNumber(detail)})` : text;
}

export function riskviewErrorText(raw: string): string {
  const { code, detail } = splitCode(raw);
  const key = catalogueKey("riskview.errors.", code);
  return key ? t(key, { detail: shownNumber(detail) }) : backtestErrorText(raw);
}
