// A refused bot action as the message under its control bar: the code's text
// in the user's language and the link to its fix.
import { strategyErrorText, translateErrorCode } from "../../bridge/errors";
import { hasKey, t } from "../../i18n";
import { fixLink, refusalCode } from "./rows";

/**
 * A text of a message line. A line may stay up while the user switches the
 * language, so catalogue texts are kept as what writes them (the key and its
 * values) and written when shown; a plain text (a raw detail) stays as it is.
 */
export type LineText = string | (() => string);

/** The text of a line in the language in force now. */
export const lineText = (x: LineText): string => (typeof x === "function" ? x() : x);

/** The catalogue's text of a key, written when the line is shown. */
export const said =
  (key: string, values?: Record<string, unknown>): (() => string) =>
  () =>
    t(key, values);

export interface ControlMessage {
  tone: "ok" | "info" | "error";
  text: LineText;
  link?: { to: string; label: LineText };
  undo?: { label: LineText; run: () => Promise<unknown> };
  items?: { text: LineText; ok?: boolean; link?: { to: string; label: LineText } }[];
}

/** The text of a refusal: prose stays as it is; a code nobody knows is named, detail included. */
export function refusalText(raw: string): string {
  const code = refusalCode(raw);
  if (/\s/.test(code)) return raw;
  if (code && hasKey(`strategy.errors.${code}`)) return strategyErrorText(raw);
  const text = translateErrorCode(raw);
  return text === raw ? t("botControl.refused", { code: raw }) : text;
}

export function refusalMessage(raw: string, botPage: string | null): ControlMessage {
  const fix = fixLink(refusalCode(raw), botPage);
  return { tone: "error", text: () => refusalText(raw), ...(fix ? { link: { to: fix.to, label: said(fix.labelKey) } } : {}) };
}
