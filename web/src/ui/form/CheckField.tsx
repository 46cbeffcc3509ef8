// A check box with its label, and its hint or error under it.
import { useId, type ReactNode } from "react";

export interface CheckFieldProps {
  label: ReactNode;
  checked: boolean;
  onChange: (checked: boolean) => void;
  hint?: ReactNode;
  error?: ReactNode;
  disabled?: boolean;
}

export function CheckField({ label, checked, onChange, hint, error, disabled }: CheckFieldProps) {
  const id = useId();
  const note = `${id}-note`;
  const hasError = error !== undefined && error !== null && error !== "";
  const hasHint = hint !== undefined && hint !== null && hint !== "";
  return (
    <div className="oe-field oe-field--check" data-state={hasError ? "error" : undefined}>
      <label className="oe-check oe-check--field" htmlFor={id}>
        <input
          id={id}
          type="checkbox"
          checked={checked}
          disabled={disabled}
          aria-invalid={hasError || undefined}
          aria-describedby={hasError || hasHint ? note : undefined}
          onChange={(e) => onChange(e.target.checked)}
        />
        <span>{label}</span>
      </label>
      {hasError ? (
        <div className="oe-field__error" role="alert" id={note}>
          {error}
        </div>
      ) : hasHint ? (
        <div className="oe-field__hint" id={note}>
          {hint}
        </div>
      ) : null}
    </div>
  );
}
