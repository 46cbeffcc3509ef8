// The TradingView bot page's state: the form and its base, the chosen mode,
// the fields marked invalid, save, and the start the control bar runs.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { t } from "../../i18n";
import { botDefaultConfig } from "../bots/api";
import { setControlMessage } from "../bots/control";
import { isLiveConfig, signalBotRowOf, type SignalBotRow } from "../bots/rows";
import type { BotConfig, OpenPositionView } from "../bots/types";
import { useSignalLive, type SignalLiveControl } from "../live";
import { useDeskContext } from "../workspace/context";
import { useFieldValidity } from "../../ui/form/useFieldValidity";
import { budgetMinimum, buildTvConfig, differsForLive, formFromConfig, hasPassphrase, tvDefaults, validateTvForm, type BudgetMinimum, type TvError, type TvForm } from "./form";

export const TV_KEY = "tradingview";
export type ChosenMode = "paper" | "live";

export const tvErrorText = (e: TvError): string => t(`botsTv.error.${e.key}`, e.params);

export interface TvBotPage {
  /** The Mode panel's control object, the terms dialog and the arming of a live, unarmed bot. */
  live: SignalLiveControl;
  liveDialog: ReactNode;
  armAndStart: () => Promise<void>;
  row: SignalBotRow;
  saved: BotConfig | null;
  savedLive: boolean;
  armed: boolean;
  testnet: boolean;
  base: BotConfig | null;
  baseError: string | null;
  /** Bumped on every reset from the saved settings: fields start again from the form. */
  generation: number;
  form: TvForm;
  set: <K extends keyof TvForm>(key: K, value: TvForm[K]) => void;
  mode: ChosenMode;
  setMode: (m: ChosenMode) => void;
  fieldValidity: (field: string) => (valid: boolean) => void;
  anyInvalid: boolean;
  riskMax: number | null;
  validation: TvError | null;
  /** The text that keeps the form from saving, or null. */
  blockText: string | null;
  minimum: BudgetMinimum | null;
  built: BotConfig | null;
  canSave: boolean;
  saving: boolean;
  save: () => Promise<void>;
  saveError: string | null;
  passphraseSet: boolean;
  positions: OpenPositionView[];
  holdsLive: boolean;
  start: () => Promise<string | null>;
  startLabel: string | undefined;
  startBlockedReason: string | undefined;
}

export function useTvBot(): TvBotPage {
  const { desk, risk } = useDeskContext();
  const live = useSignalLive("tradingview");
  const startLive = live.control.onStartLive;
  const status = desk.status;
  const saved = status.tradingview && typeof status.tradingview === "object" ? status.tradingview : null;
  const savedKey = JSON.stringify(saved);
  const savedLive = isLiveConfig(saved);
  const row = useMemo(() => signalBotRowOf(status, "tradingview", risk.state?.maxCapitalQuote), [status, risk.state?.maxCapitalQuote]);

  const riskMaxRaw = risk.state?.limits?.maxLeverage;
  const riskMax = typeof riskMaxRaw === "number" && Number.isFinite(riskMaxRaw) ? riskMaxRaw : null;
  const capitalCap = risk.state?.maxCapitalQuote ?? null;
  const [form, setForm] = useState<TvForm>(() => (saved ? formFromConfig(saved) : tvDefaults(riskMax, capitalCap)));
  const touched = useRef(false);
  const [mode, setMode] = useState<ChosenMode>(savedLive ? "live" : "paper");
  const [generation, setGeneration] = useState(0);
  const { invalid, fieldValidity, clear: clearInvalid } = useFieldValidity();
  const [defaultBase, setDefaultBase] = useState<BotConfig | null>(null);
  const [baseError, setBaseError] = useState<string | null>(null);
  const [saveError, setSaveError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);

  // A change of the saved settings resets the form, the base and the mode from them.
  const lastKey = useRef(savedKey);
  useEffect(() => {
    if (lastKey.current === savedKey) return;
    lastKey.current = savedKey;
    setForm(saved ? formFromConfig(saved) : tvDefaults(riskMax, capitalCap));
    touched.current = false;
    setMode(isLiveConfig(saved) ? "live" : "paper");
    clearInvalid();
    setGeneration((g) => g + 1);
  }, [savedKey]); // savedKey stands for saved

  // Nothing saved: the default configuration is the base of the first save.
  const askedDefault = useRef(false);
  useEffect(() => {
    if (!desk.loaded || saved || askedDefault.current) return;
    askedDefault.current = true;
    botDefaultConfig<BotConfig>("tradingview", "binance")
      .then((c) => {
        setDefaultBase(c && typeof c === "object" ? c : null);
        if (!c || typeof c !== "object") setBaseError(t("botsTv.defaultFailed"));
      })
      .catch(() => setBaseError(t("botsTv.defaultFailed")));
  }, [desk.loaded, saved]);

  // Nothing saved and nothing typed: the defaults follow the risk settings as they arrive.
  useEffect(() => {
    if (saved || touched.current) return;
    setForm(tvDefaults(riskMax, capitalCap));
    setGeneration((g) => g + 1);
  }, [saved === null, riskMax, capitalCap]); // saved only matters as present or not

  const base = saved ?? defaultBase;
  const validation = validateTvForm(form, riskMax);
  const anyInvalid = invalid.size > 0;
  const blockText = validation ? tvErrorText(validation) : anyInvalid ? t("form.invalidFields") : null;
  const built = useMemo(() => buildTvConfig(form, base), [form, base]);
  const minimum = budgetMinimum(form, riskMax);
  const canSave = built !== null && blockText === null && !desk.busy && !saving;

  const set = useCallback(<K extends keyof TvForm>(key: K, value: TvForm[K]) => {
    touched.current = true;
    setForm((f) => ({ ...f, [key]: value }));
  }, []);

  const resetPassphrase = useCallback(() => setForm((f) => ({ ...f, passphraseAction: "keep", passphrase: "" })), []);

  const save = useCallback(async () => {
    if (!built || blockText) return;
    setSaveError(null);
    setSaving(true);
    try {
      const err = await desk.configure(built);
      if (err !== null) setSaveError(err);
      else resetPassphrase();
    } finally {
      setSaving(false);
    }
  }, [built, blockText, desk, resetPassphrase]);

  const armed = saved?.live === true;
  const start = useCallback(async (): Promise<string | null> => {
    if (blockText || !built) {
      setControlMessage(TV_KEY, { tone: "error", text: blockText ?? t("botsTv.defaultFailed") });
      return "handled";
    }
    // Live chosen and not yet agreed to as it stands: save, show the terms, wait for LIVE.
    if (mode === "live" && (!savedLive || !armed || differsForLive(built, saved))) {
      await startLive(built);
      return "handled";
    }
    const err = await desk.configure(built);
    if (err !== null) return err;
    resetPassphrase();
    return desk.start("tradingview");
  }, [blockText, built, startLive, mode, savedLive, armed, saved, desk, resetPassphrase]);

  const testnet = desk.loaded && status.binanceIsProduction === false;
  const positions = useMemo(() => (status.openPositions ?? []).filter((p) => p.botKind === "tradingview"), [status.openPositions]);
  const startLabel = mode === "live" && !savedLive ? t(testnet ? "botsTv.startTestnet" : "botsTv.startLive") : undefined;
  const startBlockedReason = blockText ?? (status.killSwitchTripped ? t("botState.stoppedByKillSwitch") : undefined);

  return {
    live: live.control,
    liveDialog: live.dialog,
    armAndStart: live.armAndStart,
    row,
    saved,
    savedLive,
    armed,
    testnet,
    base,
    baseError,
    generation,
    form,
    set,
    mode,
    setMode,
    fieldValidity,
    anyInvalid,
    riskMax,
    validation,
    blockText,
    minimum,
    built,
    canSave,
    saving,
    save,
    saveError,
    passphraseSet: hasPassphrase(saved),
    positions,
    holdsLive: positions.some((p) => p.live),
    start,
    startLabel,
    startBlockedReason,
  };
}
