// The message builder panel: the form, the message with its copy button or
// the form's error, and the notes for the chosen mode.
import { useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { Segmented } from "../../ui/controls/Segmented";
import { TextField } from "../../ui/controls/basic";
import { CheckField } from "../../ui/form/CheckField";
import { formatPlainNumber, numberFormExample, rewriteNumberText } from "../../ui/form/numbers";
import { readingHint } from "../../ui/form/ReadingLine";
import { useLanguageRewrite } from "../../ui/form/useLanguageRewrite";
import { Panel } from "../../ui/Panel";
import { BUILDER_DEFAULTS, buildMessage, needsLevels, PH, type BuilderForm } from "./builder";
import { CodeBox } from "./copy";

const PLACEHOLDERS = {
  ticker: PH.ticker,
  close: PH.close,
  timenow: PH.timenow,
  orderAction: PH.orderAction,
  marketPosition: PH.marketPosition,
  alertMessage: PH.alertMessage,
};

export function MessageBuilder() {
  const { t } = useTranslation();
  // The default levels are written as the page's language writes numbers.
  const [f, setF] = useState<BuilderForm>(() => ({ ...BUILDER_DEFAULTS, tp: formatPlainNumber(3), sl: formatPlainNumber(1.5) }));
  const set = <K extends keyof BuilderForm>(k: K, v: BuilderForm[K]) => setF((x) => ({ ...x, [k]: v }));
  useLanguageRewrite((from, to) => setF((x) => ({ ...x, tp: rewriteNumberText(x.tp, from, to), sl: rewriteNumberText(x.sl, from, to), size: rewriteNumberText(x.size, from, to) })));
  const out = buildMessage(f);
  const levels = needsLevels(f);
  const pct = f.levels === "pct";
  const errId = useId();
  const strategy = f.mode === "strategy";
  const notes = strategy ? ["strategyMap", "flip", "priceGuard", "idNote", ...(f.alertMessage ? ["alertMessage"] : [])] : ["manualMap", "priceGuard", "idNote"];
  // Placeholders in the texts stay as TradingView writes them.
  const ph = { ...PLACEHOLDERS, interpolation: { skipOnVariables: true } };
  return (
    <Panel title={t("settings.tv.builder.title")}>
      <div className="oe-builder">
        <div className="oe-builder__form">
          <div className="oe-builder__field">
            <span className="oe-builder__label" aria-hidden="true">
              {t("settings.tv.builder.mode")}
            </span>
            <Segmented
              label={t("settings.tv.builder.mode")}
              value={f.mode}
              onChange={(v) => set("mode", v)}
              options={[
                { value: "manual", label: t("settings.tv.builder.manual") },
                { value: "strategy", label: t("settings.tv.builder.strategy") },
              ]}
            />
          </div>
          {!strategy ? (
            <div className="oe-builder__field">
              <span className="oe-builder__label" aria-hidden="true">
                {t("settings.tv.builder.action")}
              </span>
              <Segmented
                label={t("settings.tv.builder.action")}
                value={f.action}
                onChange={(v) => set("action", v)}
                options={(["buy", "sell", "close"] as const).map((a) => ({ value: a, label: t(`settings.tv.action.${a}`) }))}
              />
            </div>
          ) : null}
          <div className="oe-builder__field">
            <span className="oe-builder__label" aria-hidden="true">
              {t("settings.tv.builder.market")}
            </span>
            <Segmented
              label={t("settings.tv.builder.market")}
              value={f.market}
              onChange={(v) => set("market", v)}
              options={[
                { value: "futures", label: t("filters.market.futures") },
                { value: "spot", label: t("filters.market.spot") },
              ]}
            />
          </div>
          {levels ? (
            <>
              <div className="oe-builder__field">
                <span className="oe-builder__label" aria-hidden="true">
                  {t("settings.tv.builder.levels")}
                </span>
                <Segmented
                  label={t("settings.tv.builder.levels")}
                  value={f.levels}
                  onChange={(v) => set("levels", v)}
                  options={[
                    { value: "pct", label: t("settings.tv.builder.levelsPct") },
                    { value: "price", label: t("settings.tv.builder.levelsPrice") },
                  ]}
                />
              </div>
              <div className="oe-builder__row">
                <TextField
                  label={t(pct ? "settings.tv.builder.tpPct" : "settings.tv.builder.tpPrice")}
                  value={f.tp}
                  inputMode="decimal"
                  hint={readingHint(f.tp, t)}
                  onChange={(e) => set("tp", e.target.value)}
                />
                <TextField
                  label={t(pct ? "settings.tv.builder.slPct" : "settings.tv.builder.slPrice")}
                  value={f.sl}
                  inputMode="decimal"
                  hint={readingHint(f.sl, t)}
                  onChange={(e) => set("sl", e.target.value)}
                />
                <TextField
                  label={t("settings.tv.builder.size")}
                  value={f.size}
                  inputMode="decimal"
                  placeholder={t("settings.tv.builder.sizePlaceholder")}
                  hint={readingHint(f.size, t)}
                  onChange={(e) => set("size", e.target.value)}
                />
              </div>
            </>
          ) : null}
          <CheckField label={t("settings.tv.builder.price", ph)} checked={f.price} onChange={(v) => set("price", v)} />
          {strategy ? (
            <CheckField label={t("settings.tv.builder.alertMessage", ph)} checked={f.alertMessage} onChange={(v) => set("alertMessage", v)} />
          ) : null}
          <TextField
            label={t("settings.tv.builder.passphrase")}
            value={f.passphrase}
            autoComplete="off"
            spellCheck={false}
            hint={t("settings.tv.builder.passphraseHint")}
            onChange={(e) => set("passphrase", e.target.value)}
          />
          <div className="oe-builder__field">
            <span className="oe-builder__label" aria-hidden="true">
              {t("settings.tv.builder.id")}
            </span>
            <Segmented
              label={t("settings.tv.builder.id")}
              value={f.id}
              onChange={(v) => set("id", v)}
              options={[
                { value: "none", label: t("settings.tv.builder.idNone") },
                { value: "time", label: t("settings.tv.builder.idTime") },
                { value: "custom", label: t("settings.tv.builder.idCustom") },
              ]}
            />
          </div>
          {f.id === "custom" ? <TextField label={t("settings.tv.builder.customId")} value={f.customId} onChange={(e) => set("customId", e.target.value)} /> : null}
        </div>
        <div className="oe-builder__out">
          {"text" in out ? (
            <CodeBox text={out.text} copyLabel={t("settings.tv.builder.copyLabel")} />
          ) : (
            <p className="oe-form__error" role="alert" id={errId}>
              {t(`settings.tv.builder.error.${out.error}`, { example: numberFormExample() })}
            </p>
          )}
          <ul className="oe-builder__notes">
            {notes.map((n) => (
              <li key={n}>{t(`settings.tv.builder.note.${n}`, ph)}</li>
            ))}
          </ul>
        </div>
      </div>
    </Panel>
  );
}
