// What the pages of the alert-driven signal bots (TradingView, Pine) share:
// the chosen mode, the form's generation and invalid fields reset when the
// saved settings change, the default configuration as the first save's
// base, and save and the start the control bar runs.
import { useCallback, useEffect, useRef, useState } from "react";
import { useFieldValidity } from "../../ui/form/useFieldValidity";
import { useDeskContext } from "../../data/workspace/context";
import { setControlMessage } from "../bots";
import type { LineText } from "../../data/bots/refusal";
import { isLiveConfig } from "../../data/bots/rows";
import type { BotConfig } from "../../data/bots/types";

export type ChosenMode = "paper" | "live";

export interface SignalBotFormState {
  mode: ChosenMode;
  setMode: (m: ChosenMode) => void;
  /** Bumped on every reset from the saved settings: fields start again from the form. */
  generation: number;
  bumpGeneration: () => void;
  invalid: ReadonlySet<string>;
  fieldValidity: (field: string) => (valid: boolean) => void;
  /** The saved settings, else the default configuration once it came. */
  base: BotConfig | null;
  baseError: string | null;
}

/**
 * `resetForm` puts the form back to the saved settings (or a new bot's) when
 * they change; `fetchDefault` asks for the default configuration while
 * nothing is saved, `defaultFailed` the text shown when that fails.
 */
export function useSignalBotForm(saved: BotConfig | null, resetForm: () => void, fetchDefault: () => Promise<BotConfig | null | undefined>, defaultFailed: () => string): SignalBotFormState {
  const { desk } = useDeskContext();
  const savedKey = JSON.stringify(saved);
  const [mode, setMode] = useState<ChosenMode>(isLiveConfig(saved) ? "live" : "paper");
  const [generation, setGeneration] = useState(0);
  const bumpGeneration = useCallback(() => setGeneration((g) => g + 1), []);
  const { invalid, fieldValidity, clear: clearInvalid } = useFieldValidity();
  const [defaultBase, setDefaultBase] = useState<BotConfig | null>(null);
  const [baseError, setBaseError] = useState<string | null>(null);

  // A change of the saved settings resets the form, the mode and the marks from them.
  const lastKey = useRef(savedKey);
  useEffect(() => {
    if (lastKey.current === savedKey) return;
    lastKey.current = savedKey;
    resetForm();
    setMode(isLiveConfig(saved) ? "live" : "paper");
    clearInvalid();
    bumpGeneration();
  }, [savedKey]); // savedKey stands for saved

  // Nothing saved: the default configuration is the base of the first save.
  const askedDefault = useRef(false);
  useEffect(() => {
    if (!desk.loaded || saved || askedDefault.current) return;
    askedDefault.current = true;
    fetchDefault()
      .then((c) => {
        setDefaultBase(c && typeof c === "object" ? c : null);
        if (!c || typeof c !== "object") setBaseError(defaultFailed());
      })
      .catch(() => setBaseError(defaultFailed()));
  }, [desk.loaded, saved]);

  return { mode, setMode, generation, bumpGeneration, invalid, fieldValidity, base: saved ?? defaultBase, baseError };
}

export interface SignalBotActions {
  /** The saved bot is armed for live trading. */
  armed: boolean;
  saving: boolean;
  save: () => Promise<void>;
  saveError: string | null;
  start: () => Promise<string | null>;
}

export interface SignalBotActionOptions {
  kind: "tradingview" | "pine";
  saved: BotConfig | null;
  built: BotConfig | null;
  /** The text that keeps the form from saving, or null. */
  blockText: string | null;
  /** The same, written again in the language in force whenever its message line is shown. */
  blockLine?: LineText | null;
  /** Shown when no configuration could be built. */
  unbuiltText: () => string;
  mode: ChosenMode;
  /** Whether the live terms agreed to no longer hold for `built`. */
  differsForLive: (built: BotConfig, saved: BotConfig | null) => boolean;
  startLive: (config: BotConfig) => Promise<void>;
  /** After the bot took a save. */
  onSaved?: () => void;
}

export function useSignalBotActions(o: SignalBotActionOptions): SignalBotActions {
  const { desk } = useDeskContext();
  const [saveError, setSaveError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const { kind, saved, built, blockText, mode, startLive } = o;
  const savedLive = isLiveConfig(saved);
  const armed = saved?.live === true;
  const latest = useRef(o);
  latest.current = o;

  const save = useCallback(async () => {
    if (!built || blockText) return;
    setSaveError(null);
    setSaving(true);
    try {
      const err = await desk.configure(built);
      if (err !== null) setSaveError(err);
      else latest.current.onSaved?.();
    } finally {
      setSaving(false);
    }
  }, [built, blockText, desk]);

  const start = useCallback(async (): Promise<string | null> => {
    if (blockText || !built) {
      setControlMessage(kind, { tone: "error", text: (blockText ? latest.current.blockLine : null) ?? blockText ?? latest.current.unbuiltText });
      return "handled";
    }
    // Live chosen and not yet agreed to as it stands: save, show the terms, wait for LIVE.
    if (mode === "live" && (!savedLive || !armed || latest.current.differsForLive(built, saved))) {
      await startLive(built);
      return "handled";
    }
    const err = await desk.configure(built);
    if (err !== null) return err;
    latest.current.onSaved?.();
    return desk.start(kind);
  }, [kind, blockText, built, startLive, mode, savedLive, armed, saved, desk]);

  return { armed, saving, save, saveError, start };
}
