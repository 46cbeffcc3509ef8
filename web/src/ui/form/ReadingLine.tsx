// How the page read a typed number, under its field: shown only when the
// text alone could leave doubt ("2.125" in German is two thousand one
// hundred and twenty-five; "1.5" there is read as 1,5).
import type { ReactNode } from "react";
import { t as translate } from "../../i18n";
import { numberFormExample, readingNote, type ReadingNote } from "./numbers";

type Lookup = (key: string, values?: Record<string, unknown>) => string;

/** The sentence of a reading note. */
export function readingText(note: ReadingNote, t: Lookup = translate): string {
  return note.kind === "whole" ? t("form.readWhole", { whole: note.whole, decimal: note.decimal }) : t("form.readAs", { value: note.value });
}

/** Why a typed text is no number, as a catalogue key and its values: it is not written as the page's language writes numbers. */
export const notANumberReason = (): { key: string; params: Record<string, string> } => ({ key: "form.notANumber", params: { example: numberFormExample() } });

/** Why a typed text is no number, in words. */
export const notANumberText = (t: Lookup = translate): string => {
  const r = notANumberReason();
  return t(r.key, r.params);
};

/** The reading of a typed text as a line for a field's hint, or null when there is nothing to say. */
export function readingHint(text: string, t: Lookup = translate): ReactNode {
  const note = readingNote(text);
  return note ? <span className="oe-field__read">{readingText(note, t)}</span> : null;
}
