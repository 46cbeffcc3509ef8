// One form for a DCA or grid bot's settings, for a new bot and for a bot's
// Settings tab. Every edit is previewed by the back end, whose verdict decides
// whether the form can be saved.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { rawErrorText } from "../../bridge/errors";
import { withPercent } from "../../lib/format";
import { Link, useNavigationGuard } from "../../router/hooks";
import { Button } from "../../ui/Button";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { SectionHeader, TextField } from "../../ui/controls/basic";
import { CheckField } from "../../ui/form/CheckField";
import { ChoiceField } from "../../ui/form/ChoiceField";
import { NumberField } from "../../ui/form/NumberField";
import * as exchangeApi from "../exchange/api";
import * as gen from "../../bridge/commands.gen";
import * as api from "../strategy/api";
import { acceptsCycles, type StrategyBotView } from "../strategy/types";
import { useDeskContext } from "../workspace/context";
import {
  availability,
  budgetAllowed,
  budgetRoom,
  fieldError,
  fitOrders,
  isFixedSizing,
  needsLiquidationConfirm,
  openingBudget,
  orderCount,
  paperMinimum,
  setMarket,
  setRangeType,
  setSizing,
  sig6,
  startBlocked,
  stopLossOnValue,
  verdictOf,
  withOrderCount,
  withSide,
  type FitState,
} from "./logic";
import { blockedText, failureText, fitLine, floorLine, liveLine, money2, verdictText, type FloorState } from "./texts";
import type { DcaParams, FormConfig, GridParams, SlEstimate, StrategyPreview, Verdict } from "./types";
import { StrategyLadderTable } from "./SummaryPanel";
import { stopPlanLines } from "./stopPlan";
import { GridSuggestBlock } from "./GridSuggest";
import { TrendFormBanner } from "../trend/TrendViews";

export interface FormActions {
  canSubmit: boolean;
  canStart: boolean;
  saving: boolean;
  startBlocked: string | null;
  submit: (start: boolean) => void;
  setBudget: (value: number) => void;
}

export interface PreviewInfo {
  preview: StrategyPreview | null;
  error: string | null;
  config: FormConfig;
  available: number | null;
  minBudget: number | null;
  floor: FloorState;
}

export interface StrategyFormProps {
  kind: "dca" | "grid";
  initial: FormConfig;
  bot?: StrategyBotView | null;
  onSubmit: (config: FormConfig, start: boolean) => Promise<string | null>;
  onCancel?: () => void;
  onPreview?: (p: PreviewInfo) => void;
  onDirty?: (dirty: boolean) => void;
  onActions?: (a: FormActions) => void;
  /** The page places the buttons in its own frame. */
  pageButtons?: boolean;
  /** What the page says of the settings' origin (a preset, or custom settings); replaces the custom line. */
  header?: (config: FormConfig) => ReactNode;
  /** The preset link the config is saved with (undefined: the config's own). */
  presetIdFor?: (config: FormConfig) => string | null | undefined;
  /** The pair field's hint when the list is known and holds the pair. */
  pairHint?: string;
  /** A new bot's automatic name for a pair: the name follows the pair until the user edits it. */
  autoName?: (symbol: string) => string;
  /** "backtest": no budget room, guard or buttons, the floor at the window's prices, no running-bot sections. */
  mode?: "bot" | "backtest";
  window?: { startMs: number; endMs: number };
  onState?: (s: { config: FormConfig; ok: boolean }) => void;
}

const PREVIEW_MS = 250;

function useDebounced(key: string, ms: number, run: () => void, enabled = true) {
  const latest = useRef(run);
  latest.current = run;
  useEffect(() => {
    if (!enabled) return;
    const h = setTimeout(() => latest.current(), ms);
    return () => clearTimeout(h);
  }, [key, ms, enabled]);
}

export function StrategyForm(props: StrategyFormProps) {
  const { kind, initial, bot, onSubmit, onCancel, onPreview, onDirty, onActions, header, presetIdFor, pairHint, onState, autoName } = props;
  const backtest = props.mode === "backtest";
  const pageButtons = props.pageButtons || backtest;
  const win = props.window;
  const { t } = useTranslation();
  const { strategy } = useDeskContext();
  const [config, setConfig] = useState<FormConfig>(initial);
  const [baseline, setBaseline] = useState<FormConfig>(initial);
  const [invalid, setInvalid] = useState<ReadonlySet<string>>(new Set());
  const [preview, setPreview] = useState<StrategyPreview | null>(null);
  const [previewError, setPreviewError] = useState<string | null>(null);
  const [verdict, setVerdict] = useState<Verdict | "pending" | null>("pending");
  const [minimum, setMinimum] = useState<number | null>(null);
  const [slEstimate, setSlEstimate] = useState<SlEstimate | null>(null);
  const [submitError, setSubmitError] = useState<string | null>(null);
  const [symbols, setSymbols] = useState<string[] | "unavailable" | null>(null);
  const [floor, setFloor] = useState<FloorState>({ status: "loading" });
  const [fit, setFit] = useState<FitState | null>(null);
  const [budgetTyped, setBudgetTyped] = useState(false);
  const [ordersTyped, setOrdersTyped] = useState(false);
  const [declined, setDeclined] = useState<number | null>(null);
  const [saving, setSaving] = useState(false);
  const [confirming, setConfirming] = useState<boolean | null>(null);

  const editing = !!bot;
  const cycleLocked = !!bot?.openCycle;
  const slotLocked = !!bot && !bot.openCycle && acceptsCycles(bot);
  const running = !!bot && (acceptsCycles(bot) || !!bot.openCycle);
  const room = backtest ? null : budgetRoom(strategy.risk as never, running ? initial.budget : null);
  const paperMin = floor.status === "ready" ? paperMinimum(floor.floor) : null;
  const min = paperMin ?? minimum;
  const dirty = JSON.stringify(config) !== JSON.stringify(baseline);
  const anyInvalid = invalid.size > 0;
  const allowed = budgetAllowed(config.budget, room);
  const avail = availability({ invalid: anyInvalid, saving, verdict, isNew: !editing, dirty, allowed });
  const blocked = startBlocked({ invalid: anyInvalid, saving, verdict, budget: config.budget, room });
  const blockedReason = blocked ? blockedText(t, blocked, min) : null;

  const validity = useCallback(
    (field: string) => (ok: boolean) =>
      setInvalid((s) => {
        if (ok === !s.has(field)) return s;
        const next = new Set(s);
        if (ok) next.delete(field);
        else next.add(field);
        return next;
      }),
    [],
  );
  const edit = (next: FormConfig) => {
    setConfig(next);
    setSubmitError(null);
  };
  const params = <P extends DcaParams | GridParams>(patch: Partial<P>) => edit({ ...config, params: { ...config.params, ...patch } as DcaParams | GridParams });

  // Preview and verdict: answers to older configs are dropped.
  const configKey = JSON.stringify(config);
  // Answers count only for the config still shown: an edit that waits for its
  // own preview must not be judged by the one before it.
  const latestKey = useRef(configKey);
  latestKey.current = configKey;
  // Until the current config's answer is in, nothing is saved on an older verdict.
  const firstKey = useRef(configKey);
  useEffect(() => {
    if (configKey !== firstKey.current) setVerdict("pending");
  }, [configKey]);
  useDebounced(
    configKey,
    PREVIEW_MS,
    () => {
      const sentKey = configKey;
      const mine = () => latestKey.current === sentKey;
      const sent = { ...config, name: config.name.trim() };
      api
        .strategyPreview(sent, null, bot?.id ?? null)
        .then((p) => {
          if (!mine()) return;
          setPreview(p);
          setPreviewError(null);
          setVerdict(p.error ?? null);
          setMinimum(p.minBudget ?? null);
          setSlEstimate(p.dca?.slEstimate ?? null);
        })
        .catch(async (err) => {
          if (!mine()) return;
          setPreview(null);
          setPreviewError(failureText(t, rawErrorText(err, "priceUnavailable"), "priceUnavailable"));
          try {
            const v = await api.strategyValidate(sent);
            if (!mine()) return;
            setVerdict(v.error ?? null);
            setMinimum(v.minBudget ?? null);
            setSlEstimate(v.slEstimate ?? null);
          } catch {
            // The verdict stays pending: nothing can be saved on a guess.
          }
        });
    },
    !anyInvalid,
  );

  // The pair list of the chosen market.
  useEffect(() => {
    let live = true;
    setSymbols(null);
    exchangeApi
      .exchangeSymbols(config.exchangeId, config.market === "futures")
      .then((list) => live && setSymbols(Array.isArray(list) && list.length > 0 ? list : "unavailable"))
      .catch(() => live && setSymbols("unavailable"));
    return () => {
      live = false;
    };
  }, [config.exchangeId, config.market]);

  // The budget floor depends on everything but the budget and the name.
  const floorConfig = useMemo(() => ({ ...config, budget: 0, name: "" }), [configKey]);
  const floorKey = JSON.stringify([floorConfig, win?.startMs, win?.endMs]);
  useEffect(() => setFloor({ status: "loading" }), [config.exchangeId, config.market, config.symbol, win?.startMs, win?.endMs]);
  const latestFloorKey = useRef(floorKey);
  latestFloorKey.current = floorKey;
  useDebounced(floorKey, PREVIEW_MS, () => {
    const sentKey = floorKey;
    const mine = () => latestFloorKey.current === sentKey;
    const ask =
      backtest && win
        ? gen.backtestBudgetFloor({ config: floorConfig, symbol: floorConfig.symbol, market: floorConfig.market, startMs: win.startMs, endMs: win.endMs })
        : api.strategyBudgetFloor(floorConfig);
    ask
      .then((f) => mine() && setFloor({ status: "ready", floor: f }))
      .catch(() => mine() && setFloor({ status: "failed" }));
  });

  // Opening budget and order fit, each time a floor is ready.
  const configRef = useRef(config);
  configRef.current = config;
  useEffect(() => {
    if (floor.status !== "ready") return;
    const f = floor.floor;
    const pmin = paperMinimum(f);
    if (pmin === null || cycleLocked) return;
    const c = configRef.current;
    let budget = c.budget;
    let wantFit = false;
    if (!editing && !budgetTyped) {
      const open = openingBudget(initial.budget, pmin, room ? room.free : null);
      budget = open.budget;
      wantFit = open.fitOrders;
      if (budget !== c.budget) {
        setConfig((x) => ({ ...x, budget }));
        setBaseline((x) => ({ ...x, budget }));
      }
    } else if (budgetTyped && c.budget < pmin - 1e-9 && c.budget !== declined) wantFit = true;
    if (!wantFit || ordersTyped) {
      if (budget >= pmin - 1e-9) setFit((x) => (x?.kind === "none" ? null : x));
      return;
    }
    let live = true;
    const floorOf = (x: FormConfig) =>
      backtest && win ? gen.backtestBudgetFloor({ config: x, symbol: x.symbol, market: x.market, startMs: win.startMs, endMs: win.endMs }) : api.strategyBudgetFloor(x);
    void fitOrders({ ...c, budget }, budget, f, floorOf).then((r) => {
      if (!live || !r) return;
      setFit(r);
      if (r.kind === "fitted") {
        setConfig((x) => withOrderCount(x, r.to));
        if (!budgetTyped) setBaseline((x) => withOrderCount({ ...x, budget }, r.to));
      }
    });
    return () => {
      live = false;
    };
  }, [floor]);

  useEffect(() => onDirty?.(dirty), [dirty]);
  const stateOk = !anyInvalid && verdict === null;
  useEffect(() => onState?.({ config: { ...config, name: config.name.trim() }, ok: stateOk }), [configKey, stateOk]);
  useEffect(() => {
    onPreview?.({ preview, error: previewError, config, available: room ? room.free : null, minBudget: paperMin, floor });
  }, [preview, previewError, configKey, room?.free, paperMin, floor]);

  const [leave, setLeave] = useState<(() => void) | null>(null);
  const bypass = useRef(false);
  useNavigationGuard(dirty && !backtest, (retry) => {
    if (bypass.current) return true;
    setLeave(() => retry);
    return false;
  });

  // The page's latest submit: the buttons it places may hold an older form render.
  const submitRef = useRef(onSubmit);
  submitRef.current = onSubmit;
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
    else setBaseline(config);
  };
  const submit = (start: boolean) => {
    if (!avail.canSubmit || (start && !avail.canStart)) return;
    if (needsLiquidationConfirm(config, preview)) setConfirming(start);
    else void send(start);
  };
  const setBudget = (v: number) => edit({ ...config, budget: v });
  const actionsKey = JSON.stringify([avail, saving, blockedReason, configKey]);
  useEffect(() => onActions?.({ ...avail, saving, startBlocked: blockedReason, submit, setBudget }), [actionsKey]);

  const submitVerdict = submitError ? verdictOf(submitError) : null;
  const errorOn = (field: string): string | undefined => {
    const v = fieldError(field, verdict, submitVerdict?.field ? submitVerdict : null);
    return v ? verdictText(t, v, min) : undefined;
  };

  const p = config.params;
  const spot = config.market === "spot";
  const locked = cycleLocked;
  const marketLocked = cycleLocked || slotLocked;
  const symbolList = Array.isArray(symbols) ? symbols : null;
  const listId = `oe-sform-symbols-${kind}`;

  // Budget field texts.
  const budgetVerdict = fieldError("budget", verdict, null);
  let budgetError: string | undefined;
  if (budgetVerdict?.code === "budgetBelowMinNotional" && floor.status === "ready")
    budgetError = t("strategyForm.budget.belowMin", { min: money2(min ?? 0), orders: floor.floor.orders, order: money2(floor.floor.minOrder) });
  else if (budgetVerdict?.code === "budgetInvalid" && min !== null) budgetError = t("strategyForm.budget.enterMin", { min: money2(min) });
  else if (budgetVerdict) budgetError = verdictText(t, budgetVerdict, min);
  else if (!allowed.save && room) budgetError = t("strategyForm.budget.overCap", { free: Math.max(0, Math.floor(room.free)), limit: Math.floor(room.limit) });
  const budgetHints: ReactNode[] = [floorLine(t, floor, config)];
  const live = liveLine(t, floor, config.symbol);
  if (live) budgetHints.push(live);
  if (room) budgetHints.push(t("strategyForm.budget.free", { value: `${money2(Math.max(0, room.free))} USDT` }));
  const fitText = fitLine(t, fit, kind, room);
  const showUse = min !== null && !cycleLocked && config.budget < min - 1e-9;

  const hint = (...lines: (ReactNode | null | undefined | false)[]) => {
    const shown = lines.filter((l) => l !== null && l !== undefined && l !== false && l !== "");
    return shown.length ? shown.map((l, i) => <span key={i} className="oe-sform__line">{l}</span>) : undefined;
  };

  const planLines = stopPlanLines(t, preview?.stopPlan, kind, config.side).map((l, i) => (
    <span key={i} data-tone={l.warn ? "warn" : undefined}>
      {l.text}
    </span>
  ));
  const planHint = planLines.length > 0 ? planLines : null;

  const dcaFields = (d: DcaParams) => {
    const fixed = isFixedSizing(config);
    const hasSo = d.maxSo > 0;
    const sl = typeof d.slPct === "number";
    const ddStop = typeof config.maxDrawdownPct === "number";
    return (
      <SectionHeader title={t("strategyForm.section.orders")} level={3}>
        <div className="oe-sform__grid">
          <ChoiceField
            label={t("strategyForm.field.sizing")}
            value={fixed ? "fixed" : "weights"}
            disabled={locked}
            options={[
              { value: "weights", label: t("strategyForm.sizing.weights") },
              { value: "fixed", label: t("strategyForm.sizing.fixed") },
            ]}
            onChange={(v) => edit(setSizing(config, v === "fixed"))}
            hint={t(fixed ? "strategyForm.hint.fixed" : "strategyForm.hint.weights")}
          />
          {fixed ? (
            <>
              <NumberField label={t("strategyForm.field.baseOrder")} unit="USDT" value={d.baseOrder ?? null} disabled={locked} onValidity={validity("baseOrder")} onChange={(v) => params({ baseOrder: v })} error={errorOn("baseOrder")} />
              <NumberField label={t("strategyForm.field.safetyOrder")} unit="USDT" value={d.safetyOrder ?? null} disabled={locked || !hasSo} onValidity={validity("safetyOrder")} onChange={(v) => params({ safetyOrder: v })} error={errorOn("safetyOrder")} />
            </>
          ) : (
            <>
              <NumberField label={t("strategyForm.field.baseWeight")} value={d.baseWeight ?? 1} disabled={locked} onValidity={validity("baseWeight")} onChange={(v) => params({ baseWeight: v })} error={errorOn("baseWeight")} />
              <NumberField label={t("strategyForm.field.safetyWeight")} value={d.safetyWeight ?? 1} disabled={locked || !hasSo} onValidity={validity("safetyWeight")} onChange={(v) => params({ safetyWeight: v })} error={errorOn("safetyWeight")} />
            </>
          )}
          <NumberField
            label={t("strategyForm.field.maxSo")}
            integer
            max={255}
            value={d.maxSo}
            disabled={locked}
            onValidity={validity("maxSo")}
            onChange={(v) => {
              setOrdersTyped(true);
              setFit(null);
              params({ maxSo: v });
            }}
            error={errorOn("maxSo")}
            hint={t("strategyForm.hint.maxSo")}
          />
          {hasSo ? (
            <>
              <NumberField label={t("strategyForm.field.soStep")} unit="%" value={d.soStepPct} disabled={locked} onValidity={validity("soStepPct")} onChange={(v) => params({ soStepPct: v })} error={errorOn("soStepPct")} hint={t("strategyForm.hint.soStep")} />
              <NumberField label={t("strategyForm.field.stepScale")} value={d.stepScale} disabled={locked} onValidity={validity("stepScale")} onChange={(v) => params({ stepScale: v })} error={errorOn("stepScale")} hint={t("strategyForm.hint.stepScale")} />
              <NumberField
                label={t("strategyForm.field.volumeScale")}
                value={d.volumeScale}
                disabled={locked}
                onValidity={validity("volumeScale")}
                onChange={(v) => params({ volumeScale: v })}
                error={errorOn("volumeScale")}
                hint={t(d.volumeScale > 1 ? "strategyForm.hint.volumeGrows" : "strategyForm.hint.volumeEqual")}
              />
            </>
          ) : null}
          <NumberField label={t("strategyForm.field.tp")} unit="%" value={d.tpPct} disabled={locked} onValidity={validity("tpPct")} onChange={(v) => params({ tpPct: v })} error={errorOn("tpPct")} hint={t("strategyForm.hint.tp")} />
        </div>
        <div className="oe-sform__grid">
          <CheckField label={t("strategyForm.field.trailing")} checked={typeof d.trailingPct === "number"} disabled={locked} onChange={(on) => params({ trailingPct: on ? 0.5 : null })} />
          {typeof d.trailingPct === "number" ? (
            <NumberField label={t("strategyForm.field.trailingPct")} unit="%" value={d.trailingPct} disabled={locked} onValidity={validity("trailingPct")} onChange={(v) => params({ trailingPct: v })} error={errorOn("trailingPct")} />
          ) : null}
          <CheckField
            label={t("strategyForm.field.stopLoss")}
            checked={sl}
            disabled={locked}
            onChange={(on) => params({ slPct: on ? stopLossOnValue(preview) : null })}
            hint={sl ? undefined : typeof d.stopMarginPct === "number" && d.stopMarginPct > 0 ? t("strategyForm.hint.slOffMargin") : t(ddStop ? "strategy.warnings.ddStopOnly" : "strategy.warnings.noStopLoss")}
          />
          {sl ? (
            <NumberField
              label={t("strategyForm.field.slPct")}
              unit="%"
              value={d.slPct ?? null}
              disabled={locked}
              onValidity={validity("slPct")}
              onChange={(v) => params({ slPct: v })}
              error={errorOn("slPct")}
              hint={hint(t(config.side === "short" ? "strategyForm.hint.slShort" : "strategyForm.hint.slLong"), slEstimate ? estimateLine(t, slEstimate, stopFromEntry(config.side, preview?.stopPlan?.stop.distancePct ?? d.slPct)) : null, ...(planHint ?? []))}
            />
          ) : (
            <NumberField
              label={t("strategyForm.field.stopMargin")}
              unit="%"
              value={d.stopMarginPct ?? 0}
              disabled={locked}
              onValidity={validity("stopMarginPct")}
              onChange={(v) => params({ stopMarginPct: v > 0 ? v : null })}
              error={errorOn("stopMarginPct")}
              hint={planHint ? hint(...planHint) : t("strategyForm.hint.stopMarginDca")}
            />
          )}
          {durationFields(d)}
        </div>
      </SectionHeader>
    );
  };

  const durationFields = (x: DcaParams | GridParams) => (
    <>
      <CheckField
        label={t("strategyForm.field.maxDuration")}
        checked={typeof x.maxDurationMin === "number"}
        onChange={(on) => params({ maxDurationMin: on ? 10_080 : null })}
        hint={t("strategyForm.hint.maxDuration")}
      />
      {typeof x.maxDurationMin === "number" ? (
        <NumberField
          label={t("strategyForm.field.duration")}
          unit="h"
          value={Math.round((x.maxDurationMin / 60) * 100) / 100}
          onValidity={validity("maxDurationMin")}
          onChange={(h) => params({ maxDurationMin: Math.max(1, Math.round(h * 60)) })}
          error={errorOn("maxDurationMin")}
        />
      ) : null}
    </>
  );

  const gridFields = (g: GridParams) => {
    const fixedRange = g.range.type === "absolute";
    const close = typeof g.stopOutPct === "number";
    const ddStop = typeof config.maxDrawdownPct === "number";
    const marginStop = typeof g.stopMarginPct === "number" && g.stopMarginPct > 0;
    return (
      <SectionHeader title={t("strategyForm.section.grid")} level={3}>
        <div className="oe-sform__grid">
          <ChoiceField
            label={t("strategyForm.field.range")}
            value={fixedRange ? "fixed" : "relative"}
            disabled={locked}
            options={[
              { value: "relative", label: t("strategyForm.range.relative") },
              { value: "fixed", label: t("strategyForm.range.fixed") },
            ]}
            onChange={(v) => edit(setRangeType(config, v === "fixed", preview))}
            hint={t(fixedRange ? "strategyForm.hint.rangeFixed" : "strategyForm.hint.rangeRelative")}
            error={errorOn("range")}
          />
          {g.range.type === "relative" ? (
            <>
              <NumberField label={t("strategyForm.field.lowerPct")} unit="%" value={g.range.lowerPct} disabled={locked} onValidity={validity("lower")} onChange={(v) => params<GridParams>({ range: { ...(g.range as { type: "relative"; lowerPct: number; upperPct: number }), lowerPct: v } })} />
              <NumberField label={t("strategyForm.field.upperPct")} unit="%" value={g.range.upperPct} disabled={locked} onValidity={validity("upper")} onChange={(v) => params<GridParams>({ range: { ...(g.range as { type: "relative"; lowerPct: number; upperPct: number }), upperPct: v } })} />
            </>
          ) : (
            <>
              <NumberField label={t("strategyForm.field.lower")} value={g.range.lower} disabled={locked} onValidity={validity("lower")} onChange={(v) => params<GridParams>({ range: { ...(g.range as { type: "absolute"; lower: number; upper: number }), lower: v } })} />
              <NumberField label={t("strategyForm.field.upper")} value={g.range.upper} disabled={locked} onValidity={validity("upper")} onChange={(v) => params<GridParams>({ range: { ...(g.range as { type: "absolute"; lower: number; upper: number }), upper: v } })} />
            </>
          )}
          <NumberField
            label={t("strategyForm.field.nGrids")}
            integer
            max={65_535}
            value={g.nGrids}
            disabled={locked}
            onValidity={validity("nGrids")}
            onChange={(v) => {
              setOrdersTyped(true);
              setFit(null);
              params<GridParams>({ nGrids: v });
            }}
            error={errorOn("nGrids")}
            hint={t("strategyForm.hint.levels", { levels: g.nGrids + 1 })}
          />
          <ChoiceField
            label={t("strategyForm.field.spacing")}
            value={g.spacing}
            disabled={locked}
            options={[
              { value: "geom", label: t("strategyForm.spacing.geometric") },
              { value: "arith", label: t("strategyForm.spacing.arithmetic") },
            ]}
            onChange={(v) => params<GridParams>({ spacing: v })}
          />
        </div>
        <div className="oe-sform__grid">
          <ChoiceField
            label={t("strategyForm.field.leaves")}
            value={close ? "close" : "wait"}
            disabled={locked}
            options={[
              { value: "wait", label: t("strategyForm.leaves.wait") },
              { value: "close", label: t("strategyForm.leaves.close") },
            ]}
            onChange={(v) => params<GridParams>({ stopOutPct: v === "close" ? 3 : null })}
            hint={close ? t("strategyForm.hint.leavesClose") : hint(t("strategyForm.hint.leavesWait"), !marginStop && t(ddStop ? "strategy.warnings.ddStopOnly" : "strategy.warnings.noStopOut"))}
          />
          {close ? (
            <NumberField label={t("strategyForm.field.stopOut")} unit="%" value={g.stopOutPct ?? null} disabled={locked} onValidity={validity("stopOutPct")} onChange={(v) => params<GridParams>({ stopOutPct: v })} error={errorOn("stopOutPct")} hint={t("strategyForm.hint.stopOut")} />
          ) : null}
          <NumberField
            label={t("strategyForm.field.stopMargin")}
            unit="%"
            value={g.stopMarginPct ?? 0}
            disabled={locked}
            onValidity={validity("stopMarginPct")}
            onChange={(v) => params<GridParams>({ stopMarginPct: v > 0 ? v : null })}
            error={errorOn("stopMarginPct")}
            hint={planHint ? hint(...planHint) : t("strategyForm.hint.stopMarginGrid")}
          />
          {config.side === "long" ? (
            <CheckField
              label={t("strategyForm.field.trailingUp")}
              checked={!!g.trailingUp}
              disabled={locked}
              onChange={(on) => params<GridParams>({ trailingUp: on, trailUpLimit: on ? g.trailUpLimit : null })}
              hint={t("strategyForm.hint.trailingUp")}
            />
          ) : null}
          {g.trailingUp ? (
            <CheckField
              label={t("strategyForm.field.trailLimit")}
              checked={typeof g.trailUpLimit === "number"}
              disabled={locked}
              onChange={(on) => params<GridParams>({ trailUpLimit: on && typeof preview?.grid?.upper === "number" ? sig6(preview.grid.upper * 1.2) : null })}
            />
          ) : null}
          {g.trailingUp && typeof g.trailUpLimit === "number" ? (
            <NumberField label={t("strategyForm.field.trailLimitPrice")} value={g.trailUpLimit} disabled={locked} onValidity={validity("trailUpLimit")} onChange={(v) => params<GridParams>({ trailUpLimit: v })} error={errorOn("trailUpLimit")} />
          ) : null}
          <CheckField label={t("strategyForm.field.gridTp")} checked={typeof g.takeProfitPct === "number"} onChange={(on) => params<GridParams>({ takeProfitPct: on ? 10 : null })} />
          {typeof g.takeProfitPct === "number" ? (
            <NumberField label={t("strategyForm.field.gridTpPct")} unit="%" value={g.takeProfitPct} onValidity={validity("takeProfitPct")} onChange={(v) => params<GridParams>({ takeProfitPct: v })} error={errorOn("takeProfitPct")} hint={t("strategyForm.hint.gridTp")} />
          ) : null}
          {durationFields(g)}
        </div>
      </SectionHeader>
    );
  };

  const sides = kind === "dca" ? (["long", "short"] as const) : (["long", "short", "neutral"] as const);
  const band = config.restart.priceBand;
  const ref = preview?.referencePrice ?? 0;
  const start = config.start;
  const ddStop = typeof config.maxDrawdownPct === "number";
  const breakerPct = (strategy.risk as { portfolioDdPct?: number | null } | null)?.portfolioDdPct;
  const isNewOutside = !editing && !backtest;

  return (
    <form
      className="oe-sform"
      noValidate
      onSubmit={(e) => {
        e.preventDefault();
        submit(false);
      }}
    >
      <p className="oe-sform__guide">
        <Link to={`/guide?s=${kind === "dca" ? "dca-settings" : "grid-settings"}`}>{t("strategyForm.guideLink")}</Link>
      </p>
      {header ? (
        header(config)
      ) : isNewOutside ? (
        <p className="oe-sform__custom">
          {t("strategyForm.custom")} <Link to={`/presets?type=${kind}`}>{t("strategyForm.presetsLink")}</Link>
        </p>
      ) : null}
      {!backtest ? (
        <TrendFormBanner
          long={config.side === "long" || config.market === "spot"}
          short={config.side === "short" && config.market !== "spot"}
          gate={kind === "grid" && config.side === "long" ? { on: !!config.pauseInBtcDowntrend, set: (on) => edit({ ...config, pauseInBtcDowntrend: on }) } : undefined}
        />
      ) : null}
      {cycleLocked ? (
        <div className="oe-banner" data-tone="warn" role="status">
          {t("strategyForm.cycleLocked")}
        </div>
      ) : slotLocked ? (
        <div className="oe-banner" data-tone="warn" role="status">
          {t("strategyForm.slotLocked")}
        </div>
      ) : null}
      {submitError ? (
        <div className="oe-banner" data-tone="danger" role="alert">
          {submitVerdict && verdictOf(submitError).code ? verdictText(t, submitVerdict, min) : submitError}
        </div>
      ) : null}

      <SectionHeader title={t("strategyForm.section.bot")} level={3}>
        <div className="oe-sform__grid">
          <TextField
            label={t("strategyForm.field.name")}
            value={config.name}
            maxLength={40}
            onChange={(e) => edit({ ...config, name: e.target.value })}
            hint={errorOn("name")}
            aria-invalid={errorOn("name") ? true : undefined}
          />
          {!backtest ? <TextField label={t("strategyForm.field.priceSource")} value="Binance" readOnly hint={errorOn("exchangeId") ?? t("strategyForm.hint.priceSource")} /> : null}
          <ChoiceField
            label={t("strategyForm.field.market")}
            value={spot ? "spot" : "futures"}
            disabled={marketLocked}
            options={[
              { value: "spot", label: t("botsList.market.spot") },
              { value: "futures", label: t("botsList.market.futures") },
            ]}
            onChange={(v) => edit(setMarket(config, v))}
            error={errorOn("market")}
          />
          {spot && kind === "grid" ? (
            <TextField label={t("strategyForm.field.gridMode")} value={t("strategyForm.side.long")} readOnly hint={t("strategyForm.hint.spotGrid")} />
          ) : (
            <ChoiceField
              label={t(kind === "dca" ? "strategyForm.field.direction" : "strategyForm.field.gridMode")}
              value={config.side as (typeof sides)[number]}
              disabled={marketLocked}
              options={sides.map((s) => ({ value: s, label: t(`strategyForm.side.${s}`), disabled: spot && s !== "long", reason: spot && s !== "long" ? t("strategyForm.hint.spotLong") : undefined }))}
              onChange={(v) => edit(withSide(config, v))}
              error={errorOn("side")}
            />
          )}
          <TextField
            label={t("strategyForm.field.pair")}
            value={config.symbol}
            placeholder="BTCUSDT"
            list={symbolList ? listId : undefined}
            disabled={marketLocked}
            onChange={(e) => {
              const symbol = e.target.value.toUpperCase().replace(/[^A-Z0-9]/g, "");
              const named = autoName && config.name === autoName(config.symbol);
              edit({ ...config, symbol, ...(named ? { name: autoName(symbol).slice(0, 40) } : {}) });
            }}
            // Enter takes a suggested pair, as Enter in a field does on the other forms; it does not create the bot.
            onKeyDown={(e) => {
              if (e.key === "Enter") e.preventDefault();
            }}
            aria-invalid={errorOn("symbol") ? true : undefined}
            hint={
              errorOn("symbol") ??
              (symbolList && !symbolList.includes(config.symbol) ? t("strategyForm.pair.notListed") : symbols === "unavailable" ? t("strategyForm.pair.unavailable") : (pairHint ?? t("strategyForm.pair.hint")))
            }
          />
          {symbolList ? (
            <datalist id={listId}>
              {symbolList.slice(0, 500).map((s) => (
                <option key={s} value={s} />
              ))}
            </datalist>
          ) : null}
          <NumberField
            label={t("strategyForm.field.budget")}
            unit="USDT"
            value={config.budget}
            placeholder={min !== null ? money2(min) : undefined}
            disabled={locked}
            onValidity={validity("budget")}
            onChange={(v) => {
              setBudgetTyped(true);
              setFit((f) => (f && f.budget !== v ? null : f));
              edit({ ...config, budget: v });
            }}
            emptyText={min !== null ? t("strategyForm.budget.enterMin", { min: money2(min) }) : t("strategyForm.budget.enter")}
            invalidText={min !== null ? `${t("form.invalidNumber")} ${t("strategyForm.budget.minShort", { min: money2(min) })}` : undefined}
            error={budgetError}
            errorAction={
              showUse && min !== null ? (
                <Button size="xs" variant="secondary" aria-label={t("strategyForm.budget.useLabel", { min: money2(min) })} onClick={() => setBudget(min)}>
                  {t("strategyForm.budget.use")}
                </Button>
              ) : undefined
            }
            hint={hint(...budgetHints)}
          />
          {fitText ? (
            <p className="oe-sform__fit" role="status">
              {fitText}{" "}
              {fit?.kind === "fitted" ? (
                <Button
                  size="xs"
                  variant="ghost"
                  onClick={() => {
                    setDeclined(fit.budget);
                    setOrdersTyped(true);
                    edit(withOrderCount(config, fit.configured));
                    setFit(null);
                  }}
                >
                  {t("strategyForm.budget.revert")}
                </Button>
              ) : fit?.kind === "none" && room && fit.smallest !== null && room.free < fit.smallest ? (
                <Link to="/risk?s=level">{t("strategyForm.budget.changeLevel")}</Link>
              ) : null}
            </p>
          ) : null}
          {!spot ? (
            <>
              <NumberField
                label={t("strategyForm.field.leverage")}
                unit="x"
                integer
                max={255}
                value={config.leverage}
                disabled={locked}
                onValidity={validity("leverage")}
                onChange={(v) => edit({ ...config, leverage: v })}
                error={errorOn("leverage")}
                hint={t("strategyForm.hint.leverage", { max: (strategy.risk as { maxLeverage?: number } | null)?.maxLeverage ?? "?" })}
              />
              <TextField label={t("strategyForm.field.marginMode")} value={t("strategyForm.isolated")} readOnly hint={t("strategyForm.hint.isolated")} />
            </>
          ) : null}
        </div>
      </SectionHeader>

      {p.kind === "dca" ? dcaFields(p) : gridFields(p)}
      {p.kind === "grid" ? <GridSuggestBlock cfg={config} disabled={cycleLocked || anyInvalid} onApply={(c) => edit(c)} /> : null}
      {preview && !backtest ? <StrategyLadderTable preview={preview} /> : null}

      <SectionHeader title={t("strategyForm.section.start")} level={3}>
        <div className="oe-sform__grid">
          <ChoiceField
            label={t("strategyForm.field.startCondition")}
            value={start.type}
            options={[
              { value: "immediately", label: t("strategyForm.start.immediately") },
              { value: "priceCross", label: t("strategyForm.start.priceCross") },
            ]}
            onChange={(v) =>
              edit({ ...config, start: v === "priceCross" ? { type: "priceCross", price: preview && preview.referencePrice > 0 ? sig6(preview.referencePrice) : 1, direction: "down" } : { type: "immediately" } })
            }
            error={errorOn("start")}
          />
          {start.type === "priceCross" ? (
            <>
              <NumberField label={t("strategyForm.field.triggerPrice")} value={start.price ?? null} onValidity={validity("startPrice")} onChange={(v) => edit({ ...config, start: { ...start, price: v } })} hint={t("strategyForm.hint.trigger")} />
              <ChoiceField
                label={t("strategyForm.field.triggerDirection")}
                value={start.direction === "up" ? "up" : "down"}
                options={[
                  { value: "down", label: t("strategyForm.start.fromAbove") },
                  { value: "up", label: t("strategyForm.start.fromBelow") },
                ]}
                onChange={(v) => edit({ ...config, start: { ...start, direction: v } })}
              />
            </>
          ) : null}
          <NumberField
            label={t("strategyForm.field.cooldown")}
            unit="min"
            integer
            max={4_294_967_295}
            value={config.restart.cooldownMin}
            onValidity={validity("cooldownMin")}
            onChange={(v) => edit({ ...config, restart: { ...config.restart, cooldownMin: v } })}
            error={errorOn("restart")}
          />
          <CheckField label={t("strategyForm.field.limitCycles")} checked={typeof config.restart.maxCycles === "number"} onChange={(on) => edit({ ...config, restart: { ...config.restart, maxCycles: on ? 10 : null } })} />
          {typeof config.restart.maxCycles === "number" ? (
            <NumberField label={t("strategyForm.field.maxCycles")} integer max={4_294_967_295} value={config.restart.maxCycles} onValidity={validity("maxCycles")} onChange={(v) => edit({ ...config, restart: { ...config.restart, maxCycles: v } })} error={errorOn("maxCycles")} />
          ) : null}
          {!spot ? (
            <CheckField label={t("strategyForm.field.afterLiquidation")} checked={!!config.restart.afterLiquidation} onChange={(on) => edit({ ...config, restart: { ...config.restart, afterLiquidation: on } })} hint={config.restart.afterLiquidation ? undefined : t("strategyForm.hint.afterLiquidation")} />
          ) : null}
          <CheckField
            label={t("strategyForm.field.priceBand")}
            checked={Array.isArray(band)}
            disabled={!Array.isArray(band) && !(ref > 0)}
            onChange={(on) => edit({ ...config, restart: { ...config.restart, priceBand: on && ref > 0 ? [sig6(ref * 0.8), sig6(ref * 1.2)] : null } })}
            hint={errorOn("priceBand") ?? t("strategyForm.hint.priceBand")}
          />
          {Array.isArray(band) ? (
            <>
              <NumberField label={t("strategyForm.field.bandMin")} value={band[0]} onValidity={validity("bandMin")} onChange={(v) => edit({ ...config, restart: { ...config.restart, priceBand: [v, band[1]] } })} />
              <NumberField label={t("strategyForm.field.bandMax")} value={band[1]} onValidity={validity("bandMax")} onChange={(v) => edit({ ...config, restart: { ...config.restart, priceBand: [band[0], v] } })} />
            </>
          ) : null}
          <CheckField
            label={t("strategyForm.field.endTime")}
            checked={typeof config.restart.endAtMs === "number"}
            onChange={(on) => edit({ ...config, restart: { ...config.restart, endAtMs: on ? Date.now() + 7 * 86_400_000 : null } })}
            hint={t("strategyForm.hint.endTime")}
          />
          {typeof config.restart.endAtMs === "number" ? (
            <TextField
              label={t("strategyForm.field.endAt")}
              type="datetime-local"
              value={localDateTime(config.restart.endAtMs)}
              onChange={(e) => {
                const ms = parseLocalDateTime(e.target.value);
                validity("endAt")(ms !== null);
                if (ms !== null) edit({ ...config, restart: { ...config.restart, endAtMs: ms } });
              }}
              hint={errorOn("endAtMs")}
            />
          ) : null}
        </div>
      </SectionHeader>

      <SectionHeader title={t("strategyForm.section.protection")} level={3}>
        <div className="oe-sform__grid">
          <CheckField
            label={t("strategyForm.field.ddStop")}
            checked={ddStop}
            onChange={(on) => edit({ ...config, maxDrawdownPct: on ? 25 : null })}
            hint={ddStop ? t("strategyForm.hint.ddStop") : t("strategy.warnings.noDrawdownStop")}
          />
          {ddStop ? (
            <NumberField label={t("strategyForm.field.ddStopPct")} unit="%" value={config.maxDrawdownPct ?? null} onValidity={validity("maxDrawdownPct")} onChange={(v) => edit({ ...config, maxDrawdownPct: v })} error={errorOn("maxDrawdownPct")} />
          ) : null}
          {!backtest ? <CheckField label={t("strategyForm.field.longHold")} checked={!!config.pauseOnBtcBreak} onChange={(on) => edit({ ...config, pauseOnBtcBreak: on })} hint={t("strategyForm.hint.longHold")} /> : null}
          {!backtest && kind === "grid" && config.side === "long" ? (
            <CheckField label={t("strategyForm.field.trendGate")} checked={!!config.pauseInBtcDowntrend} onChange={(on) => edit({ ...config, pauseInBtcDowntrend: on })} hint={t("strategyForm.hint.trendGate")} />
          ) : null}
          {!backtest ? <CheckField
            label={typeof breakerPct === "number" ? t("strategyForm.field.breakerPct", { pct: money1(breakerPct) }) : t("strategyForm.field.breaker")}
            checked={!!config.portfolioBreaker}
            onChange={(on) => edit({ ...config, portfolioBreaker: on })}
            hint={config.portfolioBreaker ? undefined : t("strategyForm.hint.breakerOff")}
          /> : null}
        </div>
      </SectionHeader>

      {verdict && verdict !== "pending" && !verdict.field ? (
        <div className="oe-banner" data-tone="danger" role="alert">
          {verdictText(t, verdict, min)}
        </div>
      ) : null}
      {!pageButtons ? (
        <div className="oe-sform__actions">
          {blockedReason && !editing ? <p className="oe-sform__blocked">{t("strategyForm.startOff", { reason: blockedReason })}</p> : null}
          {onCancel ? (
            <Button type="button" variant="ghost" onClick={onCancel}>
              {t("strategyForm.cancel")}
            </Button>
          ) : null}
          {!editing ? (
            <Button type="button" variant="secondary" disabled={!avail.canStart} onClick={() => submit(true)}>
              {t("strategyForm.createStart")}
            </Button>
          ) : null}
          <Button type="submit" variant="primary" disabled={!avail.canSubmit}>
            {t(editing ? "strategyForm.save" : "strategyForm.create")}
          </Button>
        </div>
      ) : null}
      <button type="submit" hidden aria-hidden="true" tabIndex={-1} />
      <ConfirmDialog
        open={confirming !== null}
        danger
        title={t("strategyForm.liq.title")}
        body={liquidationBody(t, config, preview)}
        confirmLabel={t("strategyForm.liq.continue")}
        onConfirm={() => void send(confirming === true)}
        onCancel={() => setConfirming(null)}
      />
      <ConfirmDialog
        open={leave !== null}
        title={t("strategyForm.discard.title")}
        confirmLabel={t("strategyForm.discard.confirm")}
        onConfirm={() => {
          const retry = leave;
          setLeave(null);
          bypass.current = true;
          retry?.();
          bypass.current = false;
        }}
        onCancel={() => setLeave(null)}
      />
    </form>
  );
}

const money1 = (v: number) => v.toFixed(1);

const pad = (n: number) => String(n).padStart(2, "0");
/** A time as the local "YYYY-MM-DDTHH:MM" of a date-time input. */
export function localDateTime(ms: number): string {
  const d = new Date(ms);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;
}
export function parseLocalDateTime(text: string): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})$/.exec(text);
  if (!m) return null;
  const ms = new Date(+m[1], +m[2] - 1, +m[3], +m[4], +m[5]).getTime();
  return Number.isFinite(ms) ? ms : null;
}

/** The stop's distance from the average entry, signed the way the price moves to reach it. */
export function stopFromEntry(side: FormConfig["side"], distancePct: number | null | undefined): number | null {
  if (typeof distancePct !== "number" || !(distancePct > 0)) return null;
  return side === "short" ? distancePct : -distancePct;
}

/** Without a price the estimate has no stop price; the stop is told by its distance from the average entry. */
export function estimateLine(t: (k: string, o?: Record<string, unknown>) => string, e: SlEstimate, fromEntryPct: number | null): string {
  const values = { loss: money2(e.lossQuote), pct: money2(e.lossPctOfBudget) };
  if (typeof e.stopPrice === "number") return t("strategyForm.estimate.price", { ...values, price: money2(e.stopPrice) });
  const rel = fromEntryPct === null ? "—" : withPercent(`${fromEntryPct > 0 ? "+" : "−"}${money2(Math.abs(fromEntryPct))}`);
  return t("strategyForm.estimate.rel", { ...values, rel });
}

function liquidationBody(t: (k: string, o?: Record<string, unknown>) => string, c: FormConfig, p: StrategyPreview | null): ReactNode {
  let body: string;
  let fix: string;
  if (c.params.kind === "dca") {
    const liq = p?.dca?.liqPrice;
    body =
      typeof liq === "number"
        ? t(c.side === "short" ? "strategyForm.liq.bodyShort" : "strategyForm.liq.bodyLong", { pct: money1(Math.abs(p?.dca?.liqDistancePct ?? 0)), price: money2(liq) })
        : t("strategyForm.liq.bodyGeneric");
    fix = t(c.side === "short" ? "strategyForm.liq.fixShort" : "strategyForm.liq.fix");
  } else {
    const low = p?.grid?.liqPriceBottom;
    const high = p?.grid?.liqPriceTop;
    body =
      typeof low === "number" || typeof high === "number"
        ? t("strategyForm.liq.bodyGrid", { low: typeof low === "number" ? money2(low) : "—", high: typeof high === "number" ? money2(high) : "—" })
        : t("strategyForm.liq.bodyGenericGrid");
    fix = t("strategyForm.liq.fixGrid");
  }
  return (
    <>
      <p>{body}</p>
      <p>{fix}</p>
    </>
  );
}

export { orderCount };
