// Saving the form: the liquidation question first where the settings can be
// liquidated, then the page's submit; and the question before a changed form
// is left, which a save in flight does not ask.
import { useRef, useState } from "react";
import { useNavigationGuard } from "../../router/hooks";
import { availability, needsLiquidationConfirm, type Availability } from "./logic";
import type { FormConfig, StrategyPreview, Verdict } from "./types";

export interface SaveInput {
  config: FormConfig;
  preview: StrategyPreview | null;
  /** What decides whether the form can be saved, besides a save in flight. */
  can: { invalid: boolean; verdict: Verdict | "pending" | null; isNew: boolean; dirty: boolean; allowed: { save: boolean; start: boolean }; belowMin: boolean };
  onSubmit: (config: FormConfig, start: boolean) => Promise<string | null>;
  presetIdFor?: (config: FormConfig) => string | null | undefined;
  setSubmitError: (e: string | null) => void;
  saved: (config: FormConfig) => void;
  /** The form asks before it is left. */
  guard: boolean;
}

export interface SaveState {
  saving: boolean;
  avail: Availability;
  /** Asking about liquidation before a save: true when the save starts the bot. */
  confirming: boolean | null;
  submit: (start: boolean) => void;
  send: (start: boolean) => Promise<void>;
  cancelConfirm: () => void;
  /** A blocked navigation waiting on the leave question. */
  leaving: boolean;
  leave: () => void;
  stay: () => void;
}

export function useSave(i: SaveInput): SaveState {
  const { config, preview, presetIdFor, setSubmitError } = i;
  const [saving, setSaving] = useState(false);
  const avail = availability({ ...i.can, saving });
  const [confirming, setConfirming] = useState<boolean | null>(null);
  const [retry, setRetry] = useState<(() => void) | null>(null);
  const bypass = useRef(false);
  useNavigationGuard(i.guard, (again) => {
    if (bypass.current) return true;
    setRetry(() => again);
    return false;
  });

  // The page's latest submit: the buttons it places may hold an older form render.
  const submitRef = useRef(i.onSubmit);
  submitRef.current = i.onSubmit;
  const send = async (start: boolean) => {
    setConfirming(null);
    setSaving(true);
    setSubmitError(null);
    const linked = presetIdFor?.(config);
    const sent = { ...config, name: config.name.trim(), ...(linked !== undefined ? { presetId: linked } : {}) };
    bypass.current = true;
    const err = await submitRef.current(sent, start).finally(() => {
      bypass.current = false;
    });
    setSaving(false);
    if (err) setSubmitError(err);
    else i.saved(config);
  };
  const submit = (start: boolean) => {
    if (!avail.canSubmit || (start && !avail.canStart)) return;
    if (needsLiquidationConfirm(config, preview)) setConfirming(start);
    else void send(start);
  };
  return {
    saving,
    avail,
    confirming,
    submit,
    send,
    cancelConfirm: () => setConfirming(null),
    leaving: retry !== null,
    leave: () => {
      const again = retry;
      setRetry(null);
      bypass.current = true;
      again?.();
      bypass.current = false;
    },
    stay: () => setRetry(null),
  };
}
