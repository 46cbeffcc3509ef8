// The Pine bot page's state: the form and its base, the compiler's view, the
// pair minimums, save, and the start the control bar runs.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { t } from "../../i18n";
import { isLiveConfig, signalBotRowOf, type SignalBotRow } from "../../data/bots/rows";
import type { BotConfig, OpenPositionView } from "../../data/bots/types";
import {
  useSignalBotActions,
  useSignalBotForm,
  type ChosenMode,
  budgetMinimum,
  entryMargin,
  minimumAmounts,
  parseAllowList,
  withinRisk,
  type BudgetMinimum,
  type EntryMargin,
  type RiskCaps,
  fetchSymbolMinimum,
} from "../tvbot";
import { useSignalLive, type SignalLiveControl } from "../live";
import type { FactRow } from "../../ui/Panel";
import { useDeskContext } from "../../data/workspace/context";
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
export type { ChosenMode };

export const pineErrorText = (e: PineError): string => (e.key === "budgetBelowMin" ? t("botsPine.budget.belowMin", minimumAmounts(e.params)) : t(`botsPine.error.${e.key}`, e.params));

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
  /** One entry at its size against the risk level's capital cap. */
  entry: EntryMargin | null;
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
  const savedLive = isLiveConfig(saved);
  const row = useMemo(() => signalBotRowOf(status, "pine", risk.state?.maxCapitalQuote), [status, risk.state?.maxCapitalQuote]);

  const riskMaxRaw = risk.state?.limits?.maxLeverage;
  const riskMax = typeof riskMaxRaw === "number" && Number.isFinite(riskMaxRaw) ? riskMaxRaw : null;
  const capitalCap = risk.state?.maxCapitalQuote ?? null;
  const levelPositions = risk.state?.limits?.maxConcurrentPositions ?? null;
  const caps: RiskCaps = useMemo(() => ({ maxLeverage: riskMax, maxCapitalQuote: capitalCap, maxPositions: levelPositions }), [riskMax, capitalCap, levelPositions]);
  const fresh = useCallback(() => {
    const f = formFromConfig(null);
    return { ...f, ...withinRisk(f, caps) };
  }, [caps]);
  const [form, setForm] = useState<PineForm>(() => (saved ? formFromConfig(saved) : fresh()));
  // The money fields of a new bot follow the risk settings until the user types in one of them.
  const moneyTouched = useRef(false);
  const { mode, setMode, generation, invalid, fieldValidity, base, baseError } = useSignalBotForm(
    saved,
    () => {
      setForm(saved ? formFromConfig(saved) : fresh());
      moneyTouched.current = false;
    },
    () => pineDefaultConfig(),
    () => t("botsPine.defaultFailed"),
  );
  const [pairMinimums, setPairMinimums] = useState<PairMinimum[]>([]);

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
    setForm((f) => ({ ...f, ...withinRisk(PINE_DEFAULTS, caps) }));
  }, [saved === null, caps]); // saved only matters as present or not

  const validation = validatePineForm(form, view, riskMax, mode === "live");
  const inputsInvalid = (shown?.inputs ?? []).some((i) => checkInput(i, inputValue(form, i)) !== null);
  const anyInvalid = invalid.size > 0 || inputsInvalid;
  const blockText = validation ? pineErrorText(validation) : anyInvalid ? t("form.invalidFields") : null;
  const built = useMemo(() => buildPineConfig(form, base, view, savedHash), [form, base, view, savedHash]);
  const minimum = budgetMinimum(form, riskMax);
  const entry = entryMargin(form, caps);
  const unsaved = !!saved && !!built && (pineSettingsDiffer(built, saved) || built.capital !== saved.capital || built.leverage !== saved.leverage || built.maxPositions !== saved.maxPositions || pinePart(built).name !== pinePart(saved).name);

  const set = useCallback(<K extends keyof PineForm>(key: K, value: PineForm[K]) => {
    if (key === "budgetUsdt" || key === "leverage" || key === "maxPositions" || key === "maxSizeUsdt") moneyTouched.current = true;
    setForm((f) => ({ ...f, [key]: value }));
  }, []);

  const extraRows = useMemo(() => termsRows({ form, shown, hash: built ? String(pinePart(built).scriptHash ?? "") : savedHash }), [termsRows, form, shown, built, savedHash]);
  const live = useSignalLive("pine", extraRows);

  const { armed, saving, save, saveError, start } = useSignalBotActions({
    kind: PINE_KEY,
    saved,
    built,
    blockText,
    blockLine: validation ? () => pineErrorText(validation) : anyInvalid ? () => t("form.invalidFields") : null,
    unbuiltText: () => t("botsPine.defaultFailed"),
    mode,
    differsForLive,
    startLive: live.control.onStartLive,
  });
  const canSave = built !== null && blockText === null && !desk.busy && !saving;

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
    entry,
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
