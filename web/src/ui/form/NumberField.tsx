// A decimal input read in the language's number conventions. The text is kept
// as typed; a valid value goes to the form at once, an invalid one marks the
// field (the form blocks saving while any field is marked).
import { useEffect, useId, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { currentLocale } from "../../i18n";
import { describedById, FormField } from "./FormField";
import { formatPlainNumber, formatWrittenNumber, readNumber } from "./numbers";
import { notANumberText, readingHint } from "./ReadingLine";

export interface NumberFieldProps {
  label: ReactNode;
  value: number | null;
  onChange: (value: number) => void;
  /** Told whenever the field's text turns valid or invalid, and valid when the field goes away. */
  onValidity?: (valid: boolean) => void;
  unit?: string;
  integer?: boolean;
  max?: number;
  placeholder?: string;
  /** Shown for a number outside what the field takes; a text naming the limit when not given. */
  invalidText?: ReactNode;
  /** Shown while the field is empty; a general text when not given. */
  emptyText?: ReactNode;
  /** The form's own error for the field, shown while the text is valid. */
  error?: ReactNode;
  errorAction?: ReactNode;
  hint?: ReactNode;
  disabled?: boolean;
  id?: string;
}

/** What a typed text is to a field: its value, or why the field does not take it. */
export type FieldReading = { ok: true; value: number } | { ok: false; reason: "empty" | "form" | "min" | "negative" | "whole" | "max" };

export interface FieldLimits {
  integer?: boolean;
  /** The least value taken; below it a text is refused with it. 0 when not given. */
  min?: number;
  max?: number;
}

export function fieldReading(text: string, o: FieldLimits, locale?: string): FieldReading {
  const r = readNumber(text, locale);
  if (!r.ok) return r;
  if (o.min !== undefined && r.value < o.min) return { ok: false, reason: "min" };
  if (r.value < 0) return { ok: false, reason: "negative" };
  if (o.integer && !Number.isInteger(r.value)) return { ok: false, reason: "whole" };
  if (o.max !== undefined && r.value > o.max) return { ok: false, reason: "max" };
  return { ok: true, value: r.value };
}

type Lookup = (key: string, values?: Record<string, unknown>) => string;

/**
 * Why a field does not take a text, in words: the field's own empty or
 * invalid text when it has one, else the reason with the limit it broke.
 * A text that is no number always says how the language writes numbers.
 */
export function fieldRefusal(
  reason: Exclude<FieldReading, { ok: true }>["reason"],
  o: FieldLimits & { emptyText?: ReactNode; invalidText?: ReactNode },
  t: Lookup,
  locale: string = currentLocale(),
): ReactNode {
  if (reason === "empty") return o.emptyText ?? t("form.enterValue");
  if (reason === "form") return notANumberText(t);
  if (o.invalidText !== undefined) return o.invalidText;
  if (reason === "min") return t("form.atLeast", { min: formatWrittenNumber(o.min ?? 0, locale) });
  return reason === "negative" ? t("form.notNegative") : reason === "whole" ? t("form.wholeNumber") : t("form.atMost", { max: formatWrittenNumber(o.max ?? 0, locale) });
}

/** The number a text stands for when it is acceptable to the field, else null. */
export function acceptedNumber(text: string, o: FieldLimits, locale?: string): number | null {
  const r = fieldReading(text, o, locale);
  return r.ok ? r.value : null;
}

export function NumberField(props: NumberFieldProps) {
  const { label, value, onChange, onValidity, unit, integer, max, placeholder, invalidText, emptyText, error, errorAction, hint, disabled } = props;
  const limits: FieldLimits = { integer, max };
  const { t, i18n } = useTranslation();
  const auto = useId();
  const id = props.id ?? auto;
  const locale = currentLocale();
  const show = (v: number | null) => (v === null || !Number.isFinite(v) ? "" : formatPlainNumber(v, locale));
  const [text, setText] = useState(() => show(value));
  const passed = useRef<number | null>(value);
  const validity = useRef(onValidity);
  validity.current = onValidity;

  // A value set from outside (a reset from the saved settings) rewrites the text.
  useEffect(() => {
    if (value === passed.current) return;
    passed.current = value;
    setText(show(value));
    validity.current?.(true);
  }, [value]);

  // The text is written in the language: a language change rewrites a valid one.
  useEffect(() => {
    setText((t) => (acceptedNumber(t, limits) === null ? t : show(passed.current)));
  }, [i18n.resolvedLanguage]);

  // Reported once on arrival, and valid on leaving: a field that is gone blocks nothing.
  useEffect(() => {
    validity.current?.(acceptedNumber(text, limits, locale) !== null);
    return () => validity.current?.(true);
  }, []);

  const reading = fieldReading(text, limits, locale);
  const invalid = !reading.ok;
  const shownError = reading.ok ? error : fieldRefusal(reading.reason, { ...limits, emptyText, invalidText }, t, locale);
  const note = describedById(id);
  const present = (x: ReactNode) => x !== undefined && x !== null && x !== false && x !== "";
  const read = readingHint(text, t);
  const hasNote = present(shownError) || present(hint) || read !== null;

  return (
    <FormField label={label} htmlFor={id} error={shownError} errorAction={invalid ? undefined : errorAction} hint={hint} describedBy={note} reading={read}>
      <div className="oe-field__control">
        <input
          id={id}
          className="oe-field__input"
          type="text"
          inputMode={integer ? "numeric" : "decimal"}
          autoComplete="off"
          spellCheck={false}
          value={text}
          placeholder={placeholder}
          disabled={disabled}
          aria-invalid={invalid || present(error) || undefined}
          aria-describedby={hasNote ? note : undefined}
          onChange={(e) => {
            const next = e.target.value;
            setText(next);
            const v = acceptedNumber(next, limits, locale);
            if (v === null) {
              onValidity?.(false);
              return;
            }
            onValidity?.(true);
            passed.current = v;
            onChange(v);
          }}
        />
        {unit ? <span className="oe-field__unit">{unit}</span> : null}
      </div>
    </FormField>
  );
}
