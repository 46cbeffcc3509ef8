// A choice among a few options as a segmented control filling the row.
import type { ReactNode } from "react";
import { Segmented, type SegmentOption } from "../controls/Segmented";
import { FormField } from "./FormField";

export interface ChoiceFieldProps<V extends string> {
  label: string;
  value: V;
  options: readonly SegmentOption<V>[];
  onChange: (value: V) => void;
  hint?: ReactNode;
  error?: ReactNode;
  disabled?: boolean;
}

export function ChoiceField<V extends string>({ label, value, options, onChange, hint, error, disabled }: ChoiceFieldProps<V>) {
  return (
    <FormField label={label} hint={hint} error={error}>
      <Segmented label={label} value={value} options={options} onChange={onChange} disabled={disabled} fill />
    </FormField>
  );
}
