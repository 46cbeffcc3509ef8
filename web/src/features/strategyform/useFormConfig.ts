// The form's own state: the config shown, the one last saved or opened (what
// "changed" is measured against), the fields whose text does not parse, and
// the last save's refusal, which any edit clears.
import { useState, type Dispatch, type SetStateAction } from "react";
import { useFieldValidity } from "../../ui/form/useFieldValidity";
import type { DcaParams, FormConfig, GridParams } from "./types";

export interface FormConfigState {
  config: FormConfig;
  setConfig: Dispatch<SetStateAction<FormConfig>>;
  baseline: FormConfig;
  setBaseline: Dispatch<SetStateAction<FormConfig>>;
  /** The config as JSON: effects keyed on it run once per distinct config. */
  configKey: string;
  dirty: boolean;
  invalid: ReadonlySet<string>;
  validity: (field: string) => (ok: boolean) => void;
  submitError: string | null;
  setSubmitError: (e: string | null) => void;
  edit: (next: FormConfig) => void;
  params: <P extends DcaParams | GridParams>(patch: Partial<P>) => void;
}

export function useFormConfig(initial: FormConfig): FormConfigState {
  const [config, setConfig] = useState<FormConfig>(initial);
  const [baseline, setBaseline] = useState<FormConfig>(initial);
  const [submitError, setSubmitError] = useState<string | null>(null);
  const { invalid, fieldValidity: validity } = useFieldValidity();
  const edit = (next: FormConfig) => {
    setConfig(next);
    setSubmitError(null);
  };
  const params = <P extends DcaParams | GridParams>(patch: Partial<P>) => edit({ ...config, params: { ...config.params, ...patch } as DcaParams | GridParams });
  const configKey = JSON.stringify(config);
  const dirty = configKey !== JSON.stringify(baseline);
  return { config, setConfig, baseline, setBaseline, configKey, dirty, invalid, validity, submitError, setSubmitError, edit, params };
}
