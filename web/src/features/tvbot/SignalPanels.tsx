// The panel parts the alert-driven signal bots' pages (TradingView, Pine)
// share: budget, size per entry, the caps, the guards, the entry margin line,
// the rows of "Now" and the list of checks. Each page keeps its own texts
// under its own name ("botsTv", "botsPine").
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { formatNumber, formatUsdt } from "../../lib/format";
import { LiveChip, PaperChip } from "../../ui/Chip";
import { Panel, type FactRow } from "../../ui/Panel";
import { NumberField } from "../../ui/form/NumberField";
import type { OpenPositionView } from "../../data/bots/types";
import { budgetBelowMinimum, marginPerPosition, TV_LIMITS, type BudgetMinimum, type EntryMargin } from "./form";

export type SignalTexts = "botsTv" | "botsPine";
type Validity = (field: string) => (valid: boolean) => void;

const amount = (v: number) => formatNumber(v, { maximumFractionDigits: 2 });

/** The budget, with the least one entry at max size holds and the margin a position gets. */
export function BudgetField({
  texts,
  values,
  minimum: m,
  set,
  fieldValidity,
  error,
  placeholder,
  emptyText,
  invalidText,
}: {
  texts: SignalTexts;
  values: { budgetUsdt: number; maxPositions: number };
  minimum: BudgetMinimum | null;
  set: (key: "budgetUsdt", value: number) => void;
  fieldValidity: Validity;
  error: string | undefined;
  placeholder?: string;
  emptyText?: string;
  invalidText?: string;
}) {
  const { t } = useTranslation();
  const below = budgetBelowMinimum(values.budgetUsdt, m) && m ? t(`${texts}.budget.belowMin`, { min: amount(m.min), size: amount(m.size), leverage: amount(m.leverage) }) : undefined;
  return (
    <NumberField
      label={t(`${texts}.field.budget`)}
      unit="USDT"
      value={values.budgetUsdt}
      onChange={(v) => set("budgetUsdt", v)}
      onValidity={fieldValidity("budget")}
      placeholder={placeholder}
      emptyText={emptyText}
      invalidText={invalidText}
      error={below ?? error}
      hint={
        <>
          {m ? (
            <span className="oe-field__line">{t(`${texts}.budget.hintMin`, { min: amount(m.min), size: amount(m.size), leverage: amount(m.leverage), count: m.positions, full: amount(m.full) })}</span>
          ) : null}
          <span className="oe-field__line">{t(`${texts}.budget.hintMargin`, { margin: amount(marginPerPosition(values.budgetUsdt, values.maxPositions)) })}</span>
        </>
      }
    />
  );
}

/** The notional of one entry at most; `hint` holds the page's own lines. */
export function MaxSizeField({
  texts,
  value,
  sizeMin,
  set,
  fieldValidity,
  error,
  hint,
  placeholder,
  emptyText,
}: {
  texts: SignalTexts;
  value: number;
  sizeMin: number;
  set: (key: "maxSizeUsdt", value: number) => void;
  fieldValidity: Validity;
  error: string | undefined;
  hint: ReactNode;
  placeholder?: string;
  emptyText?: string;
}) {
  const { t } = useTranslation();
  return (
    <NumberField
      label={t(`${texts}.field.maxSize`)}
      unit="USDT"
      value={value}
      onChange={(v) => set("maxSizeUsdt", v)}
      onValidity={fieldValidity("maxSize")}
      placeholder={placeholder}
      invalidText={t(`${texts}.error.maxSize`, { min: sizeMin })}
      emptyText={emptyText}
      error={error}
      hint={hint}
    />
  );
}

const marginParams = (e: EntryMargin) => ({ margin: amount(e.margin), size: amount(e.size), leverage: amount(e.leverage), cap: amount(e.cap), max: amount(e.most) });

/** The margin one entry at max size holds, beside the risk level's cap on it. */
export function EntryMarginLine({ entry, textKey }: { entry: EntryMargin | null; textKey: string }) {
  const { t } = useTranslation();
  if (!entry) return null;
  return (
    <span className="oe-field__line" data-tone={entry.over ? "warn" : undefined}>
      {t(textKey, marginParams(entry))}
    </span>
  );
}

/** Said before Save: an entry at max size would be refused at the risk level in force. */
export function EntryMarginBanner({ entry, textKey }: { entry: EntryMargin | null; textKey: string }) {
  const { t } = useTranslation();
  if (!entry?.over) return null;
  return (
    <p className="oe-tvbot__banner" data-tone="warn" role="status">
      {t(textKey, marginParams(entry))}
    </p>
  );
}

export type CapKey = "positions" | "leverage" | "opensPerDay";
type CapValues = { maxPositions: number; leverage: number; maxOpensPerDay: number };

/** The position cap, the leverage and the daily entry cap. */
export function CapFields<F extends CapValues>({
  values,
  set,
  fieldValidity,
  errorOf,
  riskMax,
}: {
  values: F;
  set: (key: keyof CapValues, value: number) => void;
  fieldValidity: Validity;
  errorOf: (key: CapKey) => string | undefined;
  riskMax: number | null;
}) {
  const { t } = useTranslation();
  return (
    <>
      <NumberField
        label={t("botsTv.field.positions")}
        integer
        max={TV_LIMITS.positionsMax}
        value={values.maxPositions}
        onChange={(v) => set("maxPositions", v)}
        onValidity={fieldValidity("positions")}
        error={errorOf("positions")}
      />
      <NumberField
        label={t("botsTv.field.leverage")}
        unit="x"
        integer
        max={TV_LIMITS.leverageField}
        value={values.leverage}
        onChange={(v) => set("leverage", v)}
        onValidity={fieldValidity("leverage")}
        error={errorOf("leverage")}
        hint={riskMax !== null ? t("botsTv.hint.leverage", { max: riskMax }) : undefined}
      />
      <NumberField
        label={t("botsTv.field.opensPerDay")}
        integer
        max={TV_LIMITS.opensMax}
        value={values.maxOpensPerDay}
        onChange={(v) => set("maxOpensPerDay", v)}
        onValidity={fieldValidity("opensPerDay")}
        error={errorOf("opensPerDay")}
        hint={t("botsTv.hint.opensPerDay")}
      />
    </>
  );
}

/** The stale window and the price guard. */
export function GuardFields({
  texts,
  values,
  set,
  fieldValidity,
  errorOf,
  staleMax,
  staleInvalidText,
  staleHint,
}: {
  texts: SignalTexts;
  values: { staleS: number; priceGuardPct: number };
  set: (key: "staleS" | "priceGuardPct", value: number) => void;
  fieldValidity: Validity;
  errorOf: (key: "stale" | "priceGuard") => string | undefined;
  staleMax: number;
  staleInvalidText?: string;
  staleHint: string;
}) {
  const { t } = useTranslation();
  return (
    <>
      <NumberField
        label={t(`${texts}.field.stale`)}
        unit="s"
        integer
        max={staleMax}
        value={values.staleS}
        onChange={(v) => set("staleS", v)}
        onValidity={fieldValidity("stale")}
        invalidText={staleInvalidText}
        error={errorOf("stale")}
        hint={staleHint}
      />
      <NumberField
        label={t(`${texts}.field.priceGuard`)}
        unit="%"
        value={values.priceGuardPct}
        onChange={(v) => set("priceGuardPct", v)}
        onValidity={fieldValidity("priceGuard")}
        error={errorOf("priceGuard")}
        hint={t(`${texts}.hint.priceGuard`)}
      />
    </>
  );
}

/** The rows every "Now" panel starts from: the bot's state and the margin its positions hold of the budget. */
export function nowRows(t: (k: string) => string, texts: SignalTexts, page: { row: { running: boolean }; saved: unknown; positions: readonly OpenPositionView[] }, budget: number) {
  const inUse = page.positions.reduce((s, p) => s + (Number.isFinite(p.capital) ? p.capital : 0), 0);
  const state: FactRow = { label: t(`${texts}.now.state`), value: page.row.running ? t("botControl.state.running") : page.saved ? t("botControl.state.stopped") : t(`${texts}.now.notSaved`) };
  const margin: FactRow = { label: t(`${texts}.now.margin`), value: `${formatUsdt(inUse)} / ${formatUsdt(budget)}` };
  return { state, margin };
}

/** Live or paper, for a saved bot. */
export const modeChip = (savedLive: boolean, saved: unknown): ReactNode => (savedLive ? <LiveChip /> : saved ? <PaperChip /> : null);

/** What is checked before each entry, one line a check. */
export function ChecksPanel({ texts, checks }: { texts: SignalTexts; checks: readonly string[] }) {
  const { t } = useTranslation();
  return (
    <Panel title={t(`${texts}.checks.title`)}>
      <ul className="oe-tvchecks">
        {checks.map((k) => (
          <li key={k}>{t(`${texts}.checks.${k}`)}</li>
        ))}
      </ul>
    </Panel>
  );
}
