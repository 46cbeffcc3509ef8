// A labelled form field: the label, the control, then either the error (with
// an optional action after it) or the hint.
import type { ReactNode } from "react";

export interface FormFieldProps {
  label: ReactNode;
  /** The control's id, so the label names it; a group of controls leaves it out. */
  htmlFor?: string;
  error?: ReactNode;
  errorAction?: ReactNode;
  hint?: ReactNode;
  /** Ids for the control's aria-describedby: the error's or the hint's. */
  describedBy?: string;
  /**
   * How a typed value was read: under the control, above the error or hint,
   * and part of the control's description, so a screen reader says it too.
   */
  reading?: ReactNode;
  children: ReactNode;
}

export const describedById = (id: string) => `${id}-note`;

export function FormField({ label, htmlFor, error, errorAction, hint, describedBy, reading, children }: FormFieldProps) {
  const hasError = error !== undefined && error !== null && error !== false && error !== "";
  const hasHint = hint !== undefined && hint !== null && hint !== false && hint !== "";
  const hasReading = reading !== undefined && reading !== null && reading !== false && reading !== "";
  return (
    <div className="oe-field" data-state={hasError ? "error" : undefined}>
      <div className="oe-field__labelrow">
        {htmlFor ? (
          <label className="oe-field__label" htmlFor={htmlFor}>
            {label}
          </label>
        ) : (
          <span className="oe-field__label">{label}</span>
        )}
      </div>
      {children}
      {hasError ? (
        <div className="oe-field__error" role="alert" id={describedBy}>
          {reading}
          {error}
          {errorAction ? <> {errorAction}</> : null}
        </div>
      ) : hasHint || hasReading ? (
        <div className="oe-field__hint" id={describedBy}>
          {reading}
          {hint}
        </div>
      ) : null}
    </div>
  );
}
