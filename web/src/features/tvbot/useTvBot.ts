// The TradingView bot page's state: the form and its base, the chosen mode,
// the fields marked invalid, save, and the start the control bar runs.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { t } from "../../i18n";
import { botDefaultConfig } from "../../data/bots/api";
import { isLiveConfig, signalBotRowOf, type SignalBotRow } from "../../data/bots/rows";
import type { BotConfig, OpenPositionView } from "../../data/bots/types";
import { useSignalBotActions, useSignalBotForm, type ChosenMode } from "./useSignalBotPage";
import { useSignalLive, type SignalLiveControl } from "../live";
import { useDeskContext } from "../../data/workspace/context";
import { budgetMinimum, buildTvConfig, minimumAmounts, differsForLive, entryMargin, formFromConfig, hasPassphrase, tvDefaults, validateTvForm, type BudgetMinimum, type EntryMargin, type RiskCaps, type TvError, type TvForm } from "./form";

export const TV_KEY = "tradingview";
export type { ChosenMode };

export const tvErrorText = (e: TvError): string => (e.key === "budgetBelowMin" ? t("botsTv.budget.belowMin", minimumAmounts(e.params)) : t(`botsTv.error.${e.key}`, e.params));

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
  /** One alert at max size against the risk level's capital cap. */
  entry: EntryMargin | null;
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
  const status = desk.status;
  const saved = status.tradingview && typeof status.tradingview === "object" ? status.tradingview : null;
  const savedLive = isLiveConfig(saved);
  const row = useMemo(() => signalBotRowOf(status, "tradingview", risk.state?.maxCapitalQuote), [status, risk.state?.maxCapitalQuote]);

  const riskMaxRaw = risk.state?.limits?.maxLeverage;
  const riskMax = typeof riskMaxRaw === "number" && Number.isFinite(riskMaxRaw) ? riskMaxRaw : null;
  const capitalCap = risk.state?.maxCapitalQuote ?? null;
  const levelPositions = risk.state?.limits?.maxConcurrentPositions ?? null;
  const caps: RiskCaps = useMemo(() => ({ maxLeverage: riskMax, maxCapitalQuote: capitalCap, maxPositions: levelPositions }), [riskMax, capitalCap, levelPositions]);
  const [form, setForm] = useState<TvForm>(() => (saved ? formFromConfig(saved) : tvDefaults(caps)));
  const touched = useRef(false);
  const { mode, setMode, generation, bumpGeneration, invalid, fieldValidity, base, baseError } = useSignalBotForm(
    saved,
    () => {
      setForm(saved ? formFromConfig(saved) : tvDefaults(caps));
      touched.current = false;
    },
    () => botDefaultConfig("tradingview", "binance"),
    () => t("botsTv.defaultFailed"),
  );

  // Nothing saved and nothing typed: the defaults follow the risk settings as they arrive.
  useEffect(() => {
    if (saved || touched.current) return;
    setForm(tvDefaults(caps));
    bumpGeneration();
  }, [saved === null, caps]); // saved only matters as present or not

  const validation = validateTvForm(form, riskMax);
  const anyInvalid = invalid.size > 0;
  const blockText = validation ? tvErrorText(validation) : anyInvalid ? t("form.invalidFields") : null;
  const built = useMemo(() => buildTvConfig(form, base), [form, base]);
  const minimum = budgetMinimum(form, riskMax);
  const entry = entryMargin(form, caps);

  const set = useCallback(<K extends keyof TvForm>(key: K, value: TvForm[K]) => {
    touched.current = true;
    setForm((f) => ({ ...f, [key]: value }));
  }, []);

  const resetPassphrase = useCallback(() => setForm((f) => ({ ...f, passphraseAction: "keep", passphrase: "" })), []);
  const { armed, saving, save, saveError, start } = useSignalBotActions({
    kind: TV_KEY,
    saved,
    built,
    blockText,
    blockLine: validation ? () => tvErrorText(validation) : anyInvalid ? () => t("form.invalidFields") : null,
    unbuiltText: () => t("botsTv.defaultFailed"),
    mode,
    differsForLive,
    startLive: live.control.onStartLive,
    onSaved: resetPassphrase,
  });
  const canSave = built !== null && blockText === null && !desk.busy && !saving;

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
    entry,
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
