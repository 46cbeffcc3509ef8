// The TradingView bot page's panels: the form in three panels, the pair
// minimum check, and the right pane's "Now" and "Checked on every alert".
import { useId, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { formatNumber, formatPrice, formatUsdt } from "../../lib/format";
import { Link } from "../../router/hooks";
import { Button } from "../../ui/Button";
import { LiveChip, PaperChip } from "../../ui/Chip";
import { FactsList, Panel, type FactRow } from "../../ui/Panel";
import { CheckField } from "../../ui/form/CheckField";
import { ChoiceField } from "../../ui/form/ChoiceField";
import { describedById, FormField } from "../../ui/form/FormField";
import { NumberField } from "../../ui/form/NumberField";
import { formatPlainNumber } from "../../ui/form/numbers";
import type { ExchangeInfo } from "../../data/exchange/types";
import { budgetBelowMinimum, marginPerPosition, TV_LIMITS, type EntryMargin, type PassphraseAction, type TvErrorKey } from "./form";
import { fetchSymbolMinimum, minimumLines, type SymbolMinimum } from "./minimum";
import { tvErrorText, type TvBotPage } from "./useTvBot";

const amount = (v: number) => formatNumber(v, { maximumFractionDigits: 2 });

/** The validation's text on the field it names, when it is the first failing one. */
function fieldError(page: TvBotPage, key: TvErrorKey): string | undefined {
  return page.validation?.key === key ? tvErrorText(page.validation) : undefined;
}

export function GeneralPanel({ page, exchanges }: { page: TvBotPage; exchanges: ExchangeInfo[] | null }) {
  const { t } = useTranslation();
  const nameId = useId();
  const exchangeId = useId();
  const { form, set } = page;
  const fixed = page.savedLive || page.holdsLive;
  const futures = (exchanges ?? []).filter((e) => e.supportsFutures);
  const choices = futures.some((e) => e.id === form.exchangeId) || !form.exchangeId ? futures : [...futures, { id: form.exchangeId, name: form.exchangeId, supportsFutures: true }];
  return (
    <Panel title={t("botsTv.panel.general")}>
      <div className="oe-form">
        <FormField label={t("botsTv.field.name")} htmlFor={nameId} error={fieldError(page, "name")} describedBy={describedById(nameId)}>
          <input
            id={nameId}
            className="oe-field__input"
            type="text"
            maxLength={TV_LIMITS.nameMax}
            value={form.name}
            aria-invalid={page.validation?.key === "name" || undefined}
            aria-describedby={page.validation?.key === "name" ? describedById(nameId) : undefined}
            onChange={(e) => set("name", e.target.value)}
          />
        </FormField>
        <FormField
          label={t("botsTv.field.exchange")}
          htmlFor={exchangeId}
          error={fieldError(page, "exchange")}
          hint={fixed ? t("botsTv.hint.exchangeFixed") : t("botsTv.hint.exchange")}
          describedBy={describedById(exchangeId)}
        >
          <select
            id={exchangeId}
            className="oe-field__input"
            value={form.exchangeId}
            disabled={fixed}
            aria-describedby={describedById(exchangeId)}
            onChange={(e) => set("exchangeId", e.target.value)}
          >
            {!form.exchangeId ? <option value="">—</option> : null}
            {choices.map((e) => (
              <option key={e.id} value={e.id}>
                {e.name}
              </option>
            ))}
          </select>
        </FormField>
      </div>
    </Panel>
  );
}

export function LimitsPanel({ page }: { page: TvBotPage }) {
  const { t } = useTranslation();
  const allowId = useId();
  const { form, set, minimum: m } = page;
  const minParams = m ? { min: amount(m.min) } : null;
  const budgetError = budgetBelowMinimum(form.budgetUsdt, m) && m ? t("botsTv.budget.belowMin", { min: amount(m.min), size: amount(m.size), leverage: amount(m.leverage) }) : fieldError(page, "budget");
  const budgetHint = (
    <>
      {m ? <span className="oe-field__line">{t("botsTv.budget.hintMin", { min: amount(m.min), size: amount(m.size), leverage: amount(m.leverage), positions: m.positions, full: amount(m.full) })}</span> : null}
      <span className="oe-field__line">{t("botsTv.budget.hintMargin", { margin: amount(marginPerPosition(form.budgetUsdt, form.maxPositions)) })}</span>
    </>
  );
  return (
    <Panel title={t("botsTv.panel.limits")}>
      <div className="oe-form">
        <NumberField
          label={t("botsTv.field.budget")}
          unit="USDT"
          value={form.budgetUsdt}
          onChange={(v) => set("budgetUsdt", v)}
          onValidity={page.fieldValidity("budget")}
          placeholder={m ? formatPlainNumber(m.min) : undefined}
          emptyText={minParams ? t("botsTv.budget.empty", minParams) : t("botsTv.budget.emptyNoMin")}
          invalidText={minParams ? `${t("form.invalidNumber")} ${t("botsTv.budget.invalidMin", minParams)}` : t("botsTv.error.budget")}
          error={budgetError}
          hint={budgetHint}
        />
        <NumberField
          label={t("botsTv.field.maxSize")}
          unit="USDT"
          value={form.maxSizeUsdt}
          onChange={(v) => set("maxSizeUsdt", v)}
          onValidity={page.fieldValidity("maxSize")}
          placeholder={formatPlainNumber(TV_LIMITS.sizeMin)}
          invalidText={t("botsTv.error.maxSize", { min: TV_LIMITS.sizeMin })}
          emptyText={t("botsTv.maxSize.empty", { min: TV_LIMITS.sizeMin })}
          error={fieldError(page, "maxSize")}
          hint={
            <>
              <span className="oe-field__line">{t("botsTv.maxSize.hint")}</span>
              <span className="oe-field__line">{t("botsTv.maxSize.hintMin", { min: TV_LIMITS.sizeMin })}</span>
              <EntryMarginLine entry={page.entry} textKey="botsTv.maxSize.hintMargin" />
            </>
          }
        />
        <CapFields values={form} set={set} fieldValidity={page.fieldValidity} errorOf={(k) => fieldError(page, k)} riskMax={page.riskMax} />
        <FormField label={t("botsTv.field.allowList")} htmlFor={allowId} error={fieldError(page, "allowList")} hint={t("botsTv.hint.allowList")} describedBy={describedById(allowId)}>
          <input
            id={allowId}
            className="oe-field__input"
            type="text"
            spellCheck={false}
            autoCapitalize="characters"
            placeholder={t("botsTv.allowList.placeholder")}
            value={form.allowList}
            aria-invalid={page.validation?.key === "allowList" || undefined}
            aria-describedby={describedById(allowId)}
            onChange={(e) => set("allowList", e.target.value)}
          />
        </FormField>
        {form.exchangeId === "binance" ? <MinimumCheck maxSizeUsdt={form.maxSizeUsdt} /> : null}
      </div>
    </Panel>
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

/** The position cap, the leverage and the daily entry cap, as the signal-bot pages share them. */
export function CapFields<F extends CapValues>({
  values,
  set,
  fieldValidity,
  errorOf,
  riskMax,
}: {
  values: F;
  set: (key: keyof CapValues, value: number) => void;
  fieldValidity: (field: string) => (valid: boolean) => void;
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

export function MinimumCheck({ maxSizeUsdt }: { maxSizeUsdt: number }) {
  const { t } = useTranslation();
  const id = useId();
  const [symbol, setSymbol] = useState("BTCUSDT");
  const [checking, setChecking] = useState(false);
  const [answer, setAnswer] = useState<SymbolMinimum | null>(null);
  const blocked = checking || symbol.trim() === "";
  const check = async () => {
    if (blocked) return;
    setChecking(true);
    try {
      setAnswer(await fetchSymbolMinimum(symbol));
    } finally {
      setChecking(false);
    }
  };
  const lines = minimumLines(answer, maxSizeUsdt, {
    usdt: amount,
    qty: (v) => formatNumber(v, { maximumFractionDigits: 8 }),
    price: (v) => formatPrice(v),
  });
  return (
    <FormField label={t("botsTv.minimum.title")} htmlFor={id}>
      <div className="oe-field__control oe-tvmin">
        <input
          id={id}
          className="oe-field__input"
          type="text"
          maxLength={TV_LIMITS.symbolMax}
          spellCheck={false}
          autoCapitalize="characters"
          value={symbol}
          onChange={(e) => setSymbol(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              void check();
            }
          }}
        />
        <Button size="sm" variant="secondary" disabled={blocked} aria-busy={checking || undefined} onClick={() => void check()}>
          {t("botsTv.minimum.check")}
        </Button>
      </div>
      <div className="oe-tvmin__result" aria-live="polite">
        {lines.map((l) => (
          <p key={l.key} className="oe-field__hint" data-tone={l.tone}>
            {t(l.key, l.params)}
          </p>
        ))}
      </div>
    </FormField>
  );
}

export function GuardsPanel({ page }: { page: TvBotPage }) {
  const { t } = useTranslation();
  const passId = useId();
  const { form, set } = page;
  const liveChosen = page.mode === "live";
  const action = form.passphraseAction;
  const passOptions: { value: PassphraseAction; label: string; disabled?: boolean }[] = [
    { value: "keep", label: page.passphraseSet ? t("botsTv.passphrase.keep") : t("botsTv.passphrase.none") },
    { value: "set", label: t("botsTv.passphrase.set") },
    { value: "clear", label: t("botsTv.passphrase.clear"), disabled: !page.passphraseSet || page.savedLive },
  ];
  const willHave = action === "set" || (action === "keep" && page.passphraseSet);
  const passHint = willHave ? t("botsTv.passphrase.hintKept") : liveChosen || page.savedLive ? t("botsTv.passphrase.hintLive") : t("botsTv.passphrase.hintNone");
  return (
    <Panel title={t("botsTv.panel.guards")}>
      <div className="oe-form">
        <NumberField
          label={t("botsTv.field.stale")}
          unit="s"
          integer
          max={TV_LIMITS.staleMax}
          value={form.staleS}
          onChange={(v) => set("staleS", v)}
          onValidity={page.fieldValidity("stale")}
          error={fieldError(page, "stale")}
          hint={t("botsTv.hint.stale")}
        />
        <NumberField
          label={t("botsTv.field.priceGuard")}
          unit="%"
          value={form.priceGuardPct}
          onChange={(v) => set("priceGuardPct", v)}
          onValidity={page.fieldValidity("priceGuard")}
          error={fieldError(page, "priceGuard")}
          hint={t("botsTv.hint.priceGuard")}
        />
        <CheckField
          label={t("botsTv.field.requirePrice")}
          checked={form.requirePrice}
          onChange={(v) => set("requirePrice", v)}
          hint={liveChosen && !form.requirePrice ? t("botsTv.hint.requirePrice") : undefined}
        />
        <ChoiceField
          label={t("botsTv.field.passphrase")}
          value={action}
          options={passOptions}
          onChange={(v) => setPassphraseAction(page, v)}
          hint={passHint}
          error={action === "set" ? undefined : fieldError(page, "passphrase")}
        />
        {action === "set" ? (
          <FormField label={t("botsTv.field.newPassphrase")} htmlFor={passId} error={fieldError(page, "passphrase")} describedBy={describedById(passId)}>
            <input
              id={passId}
              className="oe-field__input"
              type="password"
              autoComplete="new-password"
              maxLength={TV_LIMITS.passphraseMax}
              value={form.passphrase}
              aria-invalid={page.validation?.key === "passphrase" || undefined}
              aria-describedby={page.validation?.key === "passphrase" ? describedById(passId) : undefined}
              onChange={(e) => set("passphrase", e.target.value)}
            />
          </FormField>
        ) : null}
      </div>
    </Panel>
  );
}

function setPassphraseAction(page: TvBotPage, v: PassphraseAction): void {
  page.set("passphraseAction", v);
  if (v !== "set") page.set("passphrase", "");
}

export function NowPanel({ page, pilotLeft }: { page: TvBotPage; pilotLeft: number | null }) {
  const { t } = useTranslation();
  const saved = page.saved;
  const budget = typeof saved?.tv?.budgetUsdt === "number" ? saved.tv.budgetUsdt : page.form.budgetUsdt;
  const maxPositions = typeof saved?.maxPositions === "number" ? saved.maxPositions : page.form.maxPositions;
  const inUse = page.positions.reduce((s, p) => s + (Number.isFinite(p.capital) ? p.capital : 0), 0);
  const rows: FactRow[] = [
    { label: t("botsTv.now.state"), value: page.row.running ? t("botControl.state.running") : saved ? t("botControl.state.stopped") : t("botsTv.now.notSaved") },
    { label: t("botsTv.now.positions"), value: `${page.positions.length} / ${maxPositions}` },
    { label: t("botsTv.now.margin"), value: `${formatUsdt(inUse)} / ${formatUsdt(budget)}` },
  ];
  if (page.savedLive && page.armed) rows.push({ label: t("botsTv.now.pilotLeft"), value: String(pilotLeft ?? 0) });
  rows.push({ label: t("botsTv.now.passphrase"), value: page.passphraseSet ? t("botsTv.now.passphraseSet") : t("botsTv.now.passphraseNone") });
  const aside: ReactNode = page.savedLive ? <LiveChip /> : saved ? <PaperChip /> : null;
  return (
    <Panel title={t("botsTv.now.title")} aside={aside}>
      <FactsList rows={rows} />
      <p className="oe-panel__link">
        <Link to="/settings?tab=tradingview">{t("botsTv.now.settingsLink")}</Link>
      </p>
    </Panel>
  );
}

export function ChecksPanel() {
  const { t } = useTranslation();
  return (
    <Panel title={t("botsTv.checks.title")}>
      <ul className="oe-tvchecks">
        {(["first", "age", "limits", "price"] as const).map((k) => (
          <li key={k}>{t(`botsTv.checks.${k}`)}</li>
        ))}
      </ul>
    </Panel>
  );
}
