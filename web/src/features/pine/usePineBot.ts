// The Pine bot page's state: the form and its base, the compiler's view, the
// pair minimums, save, and the start the control bar runs.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { t } from "../../i18n";
import { setControlMessage } from "../bots/control";
import { isLiveConfig, signalBotRowOf, type SignalBotRow } from "../bots/rows";
import type { BotConfig, OpenPositionView } from "../bots/types";
import { useSignalLive, type SignalLiveControl } from "../live";
import { budgetMinimum, parseAllowList, withinRisk, type BudgetMinimum } from "../tvbot/form";
import { fetchSymbolMinimum } from "../tvbot/minimum";
import type { FactRow } from "../../ui/Panel";
import { useDeskContext } from "../workspace/context";
import { useFieldValidity } from "../../ui/form/useFieldValidity";
import { pineDefaultConfig } from "./api";
import {
  buildPineConfig,
  checkInput,
  differsForLive,
  formFromConfig,
  inputValue,
  pinePart,
  pineSettingsDiffer,
  PINE_DEFAULTS,
  PINE_LIMITS,
  validatePineForm,
  type CompileInfo,
  type PineError,
  type PineForm,
} from "./form";
import { usePineCompile, type PineCompileState } from "./usePineCompile";

export const PINE_KEY = "pine";
export const MINIMUM_DELAY_MS = 600;
export type ChosenMode = "paper" | "live";

export const pineErrorText = (e: PineError): string => t(`botsPine.error.${e.key}`, e.params);

export interface PairMinimum {
  symbol: string;
  minUsdt: number;
}

export interface PineBotPage {
  live: SignalLiveControl;
  liveDialog: ReactNode;
  armAndStart: () => Promise<void>;
  row: SignalBotRow;
  saved: BotConfig | null;
  savedLive: boolean;
  armed: boolean;
  base: BotConfig | null;
  baseError: string | null;
  generation: number;
  form: PineForm;
  set: <K extends keyof PineForm>(key: K, value: PineForm[K]) => void;
  mode: ChosenMode;
  setMode: (m: ChosenMode) => void;
  fieldValidity: (field: string) => (valid: boolean) => void;
  compile: PineCompileState;
  /** The answer the inputs and triggers are shown from. */
  shown: CompileInfo | null;
  savedHash: string;
  riskMax: number | null;
  validation: PineError | null;
  blockText: string | null;
  minimum: BudgetMinimum | null;
  pairMinimums: PairMinimum[];
  built: BotConfig | null;
  unsaved: boolean;
  canSave: boolean;
  save: () => Promise<void>;
  saveError: string | null;
  positions: OpenPositionView[];
  start: () => Promise<string | null>;
  startLabel: string | undefined;
  startBlockedReason: string | undefined;
}

export function usePineBot(termsRows: (page: { form: PineForm; shown: CompileInfo | null; hash: string }) => FactRow[]): PineBotPage {
  const { desk, risk } = useDeskContext();
  const status = desk.status;
  const saved = status.pine && typeof status.pine === "object" ? status.pine : null;
  const savedKey = JSON.stringify(saved);
  const savedLive = isLiveConfig(saved);
  const row = useMemo(() => signalBotRowOf(status, "pine", risk.state?.maxCapitalQuote), [status, risk.state?.maxCapitalQuote]);

  const riskMaxRaw = risk.state?.limits?.maxLeverage;
  const riskMax = typeof riskMaxRaw === "number" && Number.isFinite(riskMaxRaw) ? riskMaxRaw : null;
  const capitalCap = risk.state?.maxCapitalQuote ?? null;
  const fresh = useCallback(() => {
    const f = formFromConfig(null);
    return { ...f, ...withinRisk(f, riskMax, capitalCap) };
  }, [riskMax, capitalCap]);
  const [form, setForm] = useState<PineForm>(() => (saved ? formFromConfig(saved) : fresh()));
  // The money fields of a new bot follow the risk settings until the user types in one of them.
  const moneyTouched = useRef(false);
  const [mode, setMode] = useState<ChosenMode>(savedLive ? "live" : "paper");
  const [generation, setGeneration] = useState(0);
  const { invalid, fieldValidity, clear: clearInvalid } = useFieldValidity();
  const [defaultBase, setDefaultBase] = useState<BotConfig | null>(null);
  const [baseError, setBaseError] = useState<string | null>(null);
  const [saveError, setSaveError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [pairMinimums, setPairMinimums] = useState<PairMinimum[]>([]);

  const lastKey = useRef(savedKey);
  useEffect(() => {
    if (lastKey.current === savedKey) return;
    lastKey.current = savedKey;
    setForm(saved ? formFromConfig(saved) : fresh());
    moneyTouched.current = false;
    setMode(isLiveConfig(saved) ? "live" : "paper");
    clearInvalid();
    setGeneration((g) => g + 1);
  }, [savedKey]); // savedKey stands for saved

  const askedDefault = useRef(false);
  useEffect(() => {
    if (!desk.loaded || saved || askedDefault.current) return;
    askedDefault.current = true;
    pineDefaultConfig<BotConfig>()
      .then((c) => {
        setDefaultBase(c && typeof c === "object" ? c : null);
        if (!c || typeof c !== "object") setBaseError(t("botsPine.defaultFailed"));
      })
      .catch(() => setBaseError(t("botsPine.defaultFailed")));
  }, [desk.loaded, saved]);

  const compile = usePineCompile(form.script);
  const shown = compile.info?.ok ? compile.info : compile.last;
  const view = useMemo(() => ({ info: compile.info, shown }), [compile.info, shown]);
  const savedHash = typeof pinePart(saved).scriptHash === "string" ? (pinePart(saved).scriptHash as string) : "";

  // Pair minimums, 600 ms after the pair list settles.
  const pairsKey = parseAllowList(form.symbols).slice(0, PINE_LIMITS.pairsMax).join(",");
  useEffect(() => {
    const pairs = pairsKey ? pairsKey.split(",") : [];
    if (pairs.length === 0) {
      setPairMinimums([]);
      return;
    }
    let stale = false;
    const timer = setTimeout(() => {
      void Promise.all(pairs.map((p) => fetchSymbolMinimum(p))).then((list) => {
        if (stale) return;
        setPairMinimums(
          list.filter((r) => r.status === "ok" && typeof r.minUsdt === "number" && Number.isFinite(r.minUsdt)).map((r) => ({ symbol: r.symbol, minUsdt: r.minUsdt as number })),
        );
      });
    }, MINIMUM_DELAY_MS);
    return () => {
      stale = true;
      clearTimeout(timer);
    };
  }, [pairsKey]);

  useEffect(() => {
    if (saved || moneyTouched.current) return;
    setForm((f) => ({ ...f, ...withinRisk(PINE_DEFAULTS, riskMax, capitalCap) }));
  }, [saved === null, riskMax, capitalCap]); // saved only matters as present or not

  const base = saved ?? defaultBase;
  const validation = validatePineForm(form, view, riskMax, mode === "live");
  const inputsInvalid = (shown?.inputs ?? []).some((i) => checkInput(i, inputValue(form, i)) !== null);
  const anyInvalid = invalid.size > 0 || inputsInvalid;
  const blockText = validation ? pineErrorText(validation) : anyInvalid ? t("form.invalidFields") : null;
  const built = useMemo(() => buildPineConfig(form, base, view, savedHash), [form, base, view, savedHash]);
  const minimum = budgetMinimum(form, riskMax);
  const unsaved = !!saved && !!built && (pineSettingsDiffer(built, saved) || built.capital !== saved.capital || built.leverage !== saved.leverage || built.maxPositions !== saved.maxPositions || pinePart(built).name !== pinePart(saved).name);
  const canSave = built !== null && blockText === null && !desk.busy && !saving;

  const set = useCallback(<K extends keyof PineForm>(key: K, value: PineForm[K]) => {
    if (key === "budgetUsdt" || key === "leverage" || key === "maxPositions") moneyTouched.current = true;
    setForm((f) => ({ ...f, [key]: value }));
  }, []);

  const extraRows = useMemo(() => termsRows({ form, shown, hash: built ? String(pinePart(built).scriptHash ?? "") : savedHash }), [termsRows, form, shown, built, savedHash]);
  const live = useSignalLive("pine", extraRows);
  const startLive = live.control.onStartLive;

  const save = useCallback(async () => {
    if (!built || blockText) return;
    setSaveError(null);
    setSaving(true);
    try {
      const err = await desk.configure(built);
      if (err !== null) setSaveError(err);
    } finally {
      setSaving(false);
    }
  }, [built, blockText, desk]);

  const armed = saved?.live === true;
  const start = useCallback(async (): Promise<string | null> => {
    if (blockText || !built) {
      setControlMessage(PINE_KEY, { tone: "error", text: blockText ?? t("botsPine.defaultFailed") });
      return "handled";
    }
    if (mode === "live" && (!savedLive || !armed || differsForLive(built, saved))) {
      await startLive(built);
      return "handled";
    }
    const err = await desk.configure(built);
    if (err !== null) return err;
    return desk.start("pine");
  }, [blockText, built, startLive, mode, savedLive, armed, saved, desk]);

  const testnet = desk.loaded && status.binanceIsProduction === false;
  const positions = useMemo(() => (status.openPositions ?? []).filter((p) => p.botKind === "pine"), [status.openPositions]);
  const startLabel = mode === "live" && !savedLive ? t(testnet ? "botsTv.startTestnet" : "botsTv.startLive") : undefined;
  const startBlockedReason = row.running ? undefined : (blockText ?? (status.killSwitchTripped ? t("botState.stoppedByKillSwitch") : undefined));

  return {
    live: live.control,
    liveDialog: live.dialog,
    armAndStart: live.armAndStart,
    row,
    saved,
    savedLive,
    armed,
    base,
    baseError,
    generation,
    form,
    set,
    mode,
    setMode,
    fieldValidity,
    compile,
    shown,
    savedHash,
    riskMax,
    validation,
    blockText,
    minimum,
    pairMinimums,
    built,
    unsaved,
    canSave,
    save,
    saveError,
    positions,
    start,
    startLabel,
    startBlockedReason,
  };
}
