// The TradingView bot page's panels: the form in three panels, the pair
// minimum check, and the right pane's "Now" and "Checked on every alert".
import { useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { formatNumber, formatPrice } from "../../lib/format";
import { Link } from "../../router/hooks";
import { Button } from "../../ui/Button";
import { FactsList, Panel, type FactRow } from "../../ui/Panel";
import { CheckField } from "../../ui/form/CheckField";
import { ChoiceField } from "../../ui/form/ChoiceField";
import { describedById, FormField } from "../../ui/form/FormField";
import { formatPlainNumber } from "../../ui/form/numbers";
import type { ExchangeInfo } from "../../data/exchange/types";
import { TV_LIMITS, type PassphraseAction, type TvErrorKey } from "./form";
import { fetchSymbolMinimum, minimumLines, type SymbolMinimum } from "./minimum";
import { BudgetField, CapFields, ChecksPanel as SignalChecks, EntryMarginLine, GuardFields, MaxSizeField, modeChip, nowRows } from "./SignalPanels";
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
  return (
    <Panel title={t("botsTv.panel.limits")}>
      <div className="oe-form">
        <BudgetField
          texts="botsTv"
          values={form}
          minimum={m}
          set={set}
          fieldValidity={page.fieldValidity}
          placeholder={m ? formatPlainNumber(m.min) : undefined}
          emptyText={minParams ? t("botsTv.budget.empty", minParams) : t("botsTv.budget.emptyNoMin")}
          invalidText={minParams ? `${t("form.invalidNumber")} ${t("botsTv.budget.invalidMin", minParams)}` : t("botsTv.error.budget")}
          error={fieldError(page, "budget")}
        />
        <MaxSizeField
          texts="botsTv"
          value={form.maxSizeUsdt}
          sizeMin={TV_LIMITS.sizeMin}
          set={set}
          fieldValidity={page.fieldValidity}
          placeholder={formatPlainNumber(TV_LIMITS.sizeMin)}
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
        <GuardFields texts="botsTv" values={form} set={set} fieldValidity={page.fieldValidity} errorOf={(k) => fieldError(page, k)} staleMax={TV_LIMITS.staleMax} staleHint={t("botsTv.hint.stale")} />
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
  const { state, margin } = nowRows(t, "botsTv", page, budget);
  const rows: FactRow[] = [state, { label: t("botsTv.now.positions"), value: `${page.positions.length} / ${maxPositions}` }, margin];
  if (page.savedLive && page.armed) rows.push({ label: t("botsTv.now.pilotLeft"), value: String(pilotLeft ?? 0) });
  rows.push({ label: t("botsTv.now.passphrase"), value: page.passphraseSet ? t("botsTv.now.passphraseSet") : t("botsTv.now.passphraseNone") });
  return (
    <Panel title={t("botsTv.now.title")} aside={modeChip(page.savedLive, saved)}>
      <FactsList rows={rows} />
      <p className="oe-panel__link">
        <Link to="/settings?tab=tradingview">{t("botsTv.now.settingsLink")}</Link>
      </p>
    </Panel>
  );
}

export function ChecksPanel() {
  return <SignalChecks texts="botsTv" checks={["first", "age", "limits", "price"]} />;
}
