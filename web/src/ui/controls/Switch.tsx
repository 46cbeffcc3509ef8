// An on/off switch with its label and description; the label names the switch.
import { useId, type ReactNode } from "react";

export function Switch({
  label,
  checked,
  onChange,
  description,
  disabled,
}: {
  label: ReactNode;
  checked: boolean;
  onChange: (on: boolean) => void;
  description?: ReactNode;
  disabled?: boolean;
}) {
  const id = useId();
  return (
    <div className="oe-switchrow" data-disabled={disabled ? "true" : undefined}>
      <div className="oe-switchrow__text">
        <span className="oe-switchrow__label" id={`${id}-label`}>
          {label}
        </span>
        {description ? (
          <span className="oe-switchrow__desc" id={`${id}-desc`}>
            {description}
          </span>
        ) : null}
      </div>
      <button
        type="button"
        role="switch"
        className="oe-switch"
        aria-checked={checked}
        aria-labelledby={`${id}-label`}
        aria-describedby={description ? `${id}-desc` : undefined}
        disabled={disabled}
        onClick={() => onChange(!checked)}
      >
        <span className="oe-switch__knob" aria-hidden="true" />
      </button>
    </div>
  );
}
