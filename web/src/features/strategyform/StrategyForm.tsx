// One form for a DCA or grid bot's settings, for a new bot and for a bot's
// Settings tab. Every edit is previewed by the back end, whose verdict decides
// whether the form can be saved. Each section draws its own fields; the logic
// of the sections that hold state sits beside them in its own hook.
import { useEffect, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Link } from "../../router/hooks";
import { Button } from "../../ui/Button";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { acceptsCycles, type StrategyBotView } from "../../data/strategy/types";
import { TrendFormBanner } from "../trend";
import { useDeskContext } from "../../data/workspace/context";
import { BotSection } from "./BotSection";
import { GridSuggestBlock } from "./GridSuggest";
import { GridSection } from "./GridSection";
import { budgetAllowed, budgetRoom, fieldError, orderCount, startBlocked, verdictOf } from "./logic";
import { OrdersSection } from "./OrdersSection";
import { ProtectionSection } from "./ProtectionSection";
import type { SectionForm } from "./sectionParts";
import { StartSection } from "./StartSection";
import { StrategyLadderTable } from "./SummaryPanel";
import { blockedText, money1, money2, verdictText, type FloorState } from "./texts";
import type { FormConfig, StrategyPreview } from "./types";
import { useBotSection } from "./useBotSection";
import { useFormConfig } from "./useFormConfig";
import { usePreview } from "./usePreview";
import { useSave } from "./useSave";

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

export function StrategyForm(props: StrategyFormProps) {
  const { kind, initial, bot, onCancel, onPreview, onDirty, onActions, header, onState } = props;
  const backtest = props.mode === "backtest";
  const pageButtons = props.pageButtons || backtest;
  const { t } = useTranslation();
  const { strategy } = useDeskContext();
  const risk = strategy.risk as { maxLeverage?: number; portfolioDdPct?: number | null } | null;

  const editing = !!bot;
  const cycleLocked = !!bot?.openCycle;
  const slotLocked = !!bot && !bot.openCycle && acceptsCycles(bot);
  const running = !!bot && (acceptsCycles(bot) || !!bot.openCycle);
  const room = backtest ? null : budgetRoom(strategy.risk as never, running ? initial.budget : null);

  const form = useFormConfig(initial);
  const { config, configKey, dirty, edit, submitError } = form;
  const anyInvalid = form.invalid.size > 0;
  const { preview, previewError, verdict, minimum, slEstimate } = usePreview(t, config, configKey, bot?.id ?? null, !anyInvalid);
  const botPart = useBotSection({ config, configKey, initial, editing, cycleLocked, room, window: props.window, backtest, setConfig: form.setConfig, setBaseline: form.setBaseline, edit });
  const { floor, paperMin } = botPart;
  const min = paperMin ?? minimum;
  const allowed = budgetAllowed(config.budget, room);
  // A budget the form shows below its minimum is not saved; a budget an open cycle locks is not the user's to change.
  const belowMin = !backtest && !cycleLocked && min !== null && config.budget < min - 1e-9 ? min : null;

  useEffect(() => onDirty?.(dirty), [dirty]);
  const stateOk = !anyInvalid && verdict === null;
  useEffect(() => onState?.({ config: { ...config, name: config.name.trim() }, ok: stateOk }), [configKey, stateOk]);
  useEffect(() => {
    onPreview?.({ preview, error: previewError, config, available: room ? room.free : null, minBudget: paperMin, floor });
  }, [preview, previewError, configKey, room?.free, paperMin, floor]);

  const save = useSave({
    config,
    preview,
    can: { invalid: anyInvalid, verdict, isNew: !editing, dirty, allowed, belowMin: belowMin !== null },
    onSubmit: props.onSubmit,
    presetIdFor: props.presetIdFor,
    setSubmitError: form.setSubmitError,
    saved: form.setBaseline,
    guard: dirty && !backtest,
  });
  const { avail, saving, submit } = save;
  const blocked = startBlocked({ invalid: anyInvalid, saving, verdict, budget: config.budget, room, belowMin });
  const blockedReason = blocked ? blockedText(t, blocked, min) : null;
  const setBudget = (v: number) => edit({ ...config, budget: v });
  const actionsKey = JSON.stringify([avail, saving, blockedReason, configKey]);
  useEffect(() => onActions?.({ ...avail, saving, startBlocked: blockedReason, submit, setBudget }), [actionsKey]);

  const submitVerdict = submitError ? verdictOf(submitError) : null;
  const errorOn = (field: string): string | undefined => {
    const v = fieldError(field, verdict, submitVerdict?.field ? submitVerdict : null);
    return v ? verdictText(t, v, min) : undefined;
  };
  const section: SectionForm = { kind, config, edit, params: form.params, validity: form.validity, errorOn, locked: cycleLocked, preview, backtest };
  const p = config.params;
  const isNewOutside = !editing && !backtest;

  // The dialogs stand beside the form, not in it: a dialog is a form of its
  // own, and its confirmation must never submit the settings.
  return (
    <>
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

        <BotSection
          form={section}
          bot={botPart}
          marketLocked={cycleLocked || slotLocked}
          min={min}
          room={room}
          allowed={allowed}
          verdict={verdict}
          maxLeverage={risk?.maxLeverage}
          pairHint={props.pairHint}
          autoName={props.autoName}
        />
        {p.kind === "dca" ? <OrdersSection form={section} d={p} slEstimate={slEstimate} onOrdersTyped={botPart.ordersTyped} /> : <GridSection form={section} g={p} onOrdersTyped={botPart.ordersTyped} />}
        {p.kind === "grid" ? <GridSuggestBlock cfg={config} disabled={cycleLocked || anyInvalid} onApply={(c) => edit(c)} /> : null}
        {preview && !backtest ? <StrategyLadderTable preview={preview} /> : null}
        <StartSection form={section} />
        <ProtectionSection form={section} breakerPct={risk?.portfolioDdPct} />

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
      </form>
      <ConfirmDialog
        open={save.confirming !== null}
        danger
        title={t("strategyForm.liq.title")}
        body={liquidationBody(t, config, preview)}
        confirmLabel={t("strategyForm.liq.continue")}
        onConfirm={() => void save.send(save.confirming === true)}
        onCancel={save.cancelConfirm}
      />
      <ConfirmDialog open={save.leaving} title={t("strategyForm.discard.title")} confirmLabel={t("strategyForm.discard.confirm")} onConfirm={save.leave} onCancel={save.stay} />
    </>
  );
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
export { estimateLine, stopFromEntry } from "./OrdersSection";
