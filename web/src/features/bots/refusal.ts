// A refused bot action as the message under its control bar: the code's text
// in the user's language and the link to its fix.
import { strategyErrorText, translateErrorCode } from "../../bridge/errors";
import { hasKey, t } from "../../i18n";
import { fixLink, refusalCode } from "./rows";

export interface ControlMessage {
  tone: "ok" | "info" | "error";
  text: string;
  link?: { to: string; label: string };
  undo?: { label: string; run: () => Promise<unknown> };
  items?: { text: string; ok?: boolean; link?: { to: string; label: string } }[];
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
  return { tone: "error", text: refusalText(raw), ...(fix ? { link: { to: fix.to, label: t(fix.labelKey) } } : {}) };
}
