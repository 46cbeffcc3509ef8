// How the page read a typed number, under its field: shown only when the
// text alone could leave doubt ("2.125" in German is two thousand one
// hundred and twenty-five; "1.5" there is read as 1,5).
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { t as translate } from "../../i18n";
import { numberFormExample, readingNote, type ReadingNote } from "./numbers";

type Lookup = (key: string, values?: Record<string, unknown>) => string;

/** The sentence of a reading note. */
export function readingText(note: ReadingNote, t: Lookup = translate): string {
  return note.kind === "whole" ? t("form.readWhole", { whole: note.whole, decimal: note.decimal }) : t("form.readAs", { value: note.value });
}

/** Why a typed text is no number: it is not written as the page's language writes numbers. */
export const notANumberText = (t: Lookup = translate): string => t("form.notANumber", { example: numberFormExample() });

/** The reading of a typed text as a line for a field's hint, or null when there is nothing to say. */
export function readingHint(text: string, t: Lookup = translate): ReactNode {
  const note = readingNote(text);
  return note ? <span className="oe-field__read">{readingText(note, t)}</span> : null;
}

export function ReadingLine({ text }: { text: string }) {
  const { t } = useTranslation();
  return readingHint(text, t);
}
