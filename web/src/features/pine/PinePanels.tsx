// The Pine bot page's panels: the script with its compile line, the inputs
// and triggers it declares, market, money and guards, and the right pane.
import { useId, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { DASH, formatClockTime, formatNumber, formatPercent, formatPrice } from "../../lib/format";
import { Button } from "../../ui/Button";
import { Chip, LiveChip, PaperChip } from "../../ui/Chip";
import { DataTable } from "../../ui/controls/DataTable";
import { FactsList, Panel, type FactRow } from "../../ui/Panel";
import { ChoiceField } from "../../ui/form/ChoiceField";
import { describedById, FormField } from "../../ui/form/FormField";
import { NumberField } from "../../ui/form/NumberField";
import { formatPlainNumber, parseLocaleNumber } from "../../ui/form/numbers";
import { readingHint } from "../../ui/form/ReadingLine";
import { openHelpLink } from "../../data/app/api";
import { BudgetField, CapFields, ChecksPanel as SignalChecks, EntryMarginLine, GuardFields, MaxSizeField, modeChip, nowRows } from "../tvbot";
import { checkInput, inputValue, numericInputTitles, PINE_ACTIONS, PINE_LIMITS, SCRIPT_MAX_CHARS, SOURCES, TIMEFRAMES, triggerNumber, pinePart, type PineAction, type ScriptInput, type ScriptTrigger } from "./form";
import { goodOutcome, isPineCode, pineOutcomeText } from "./outcome";
import { pineErrorText, type PineBotPage } from "./usePineBot";
import type { FiredTrigger, PineResultRow, PineStatusView } from "./usePineRuns";

const amount = (v: number) => formatNumber(v, { maximumFractionDigits: 2 });
const ERR_KINDS = new Set(["syntax", "unsupported", "name", "type", "runtime", "limit", "input", "timeout"]);

function fieldError(page: PineBotPage, ...keys: string[]): string | undefined {
  return page.validation && keys.includes(page.validation.key) ? pineErrorText(page.validation) : undefined;
}

export const firedText = (t: (k: string) => string, list: readonly FiredTrigger[] | undefined) =>
  list && list.length > 0 ? list.map((f) => `${f.title} → ${t(`botsPine.action.${f.action}`)}`).join(" · ") : null;

export function ScriptPanel({ page }: { page: PineBotPage }) {
  const { t } = useTranslation();
  const nameId = useId();
  const scriptId = useId();
  const picker = useRef<HTMLInputElement>(null);
  const [importError, setImportError] = useState<string | null>(null);
  const { form, set, compile } = page;

  const onFile = async (file: File | undefined) => {
    if (picker.current) picker.current.value = "";
    if (!file) return;
    setImportError(null);
    if (file.size > SCRIPT_MAX_CHARS) {
      setImportError(t("botsPine.error.scriptTooLarge", { max: PINE_LIMITS.scriptKb }));
      return;
    }
    try {
      set("script", await file.text());
    } catch {
      setImportError(t("botsPine.importFailed"));
    }
  };

  let line: ReactNode;
  const info = compile.info;
  if (form.script.trim() === "") line = t("botsPine.compile.none");
  else if (compile.busy || (!info && !compile.refused)) line = t("botsPine.compile.busy");
  else if (compile.refused) line = <span data-tone="error">{compile.refused}</span>;
  else if (info?.ok)
    line = (
      <>
        <Chip tone="success">{t("botsPine.compile.ok")}</Chip> <strong>{info.title}</strong> {info.overlay ? t("botsPine.compile.overlay") : t("botsPine.compile.pane")}
        {" · "}
        {t("botsPine.compile.counts", { inputs: t("botsPine.compile.inputs", { count: info.inputs.length }), triggers: t("botsPine.compile.triggers", { count: info.triggers.length }) })}
      </>
    );
  else if (info?.error) {
    const kind = ERR_KINDS.has(info.error.kind) ? t(`botsPine.errKind.${info.error.kind}`) : info.error.kind;
    line = (
      <span data-tone="error">
        {t("botsPine.compile.error", { kind, line: info.error.line, col: info.error.col })} <code className="oe-pine__code">{isPineCode(info.error.message) ? pineOutcomeText(info.error.message) : info.error.message}</code>
      </span>
    );
  } else line = t("botsPine.compileFailed");

  const hash = info?.ok ? info.hash : "";
  return (
    <Panel
      title={t("botsPine.panel.script")}
      aside={
        <>
          <input ref={picker} type="file" accept=".pine,.txt,text/plain" className="oe-pine__file" aria-label={t("botsPine.import")} onChange={(e) => void onFile(e.target.files?.[0])} />
          <Button size="xs" variant="secondary" onClick={() => picker.current?.click()}>
            {t("botsPine.import")}
          </Button>
        </>
      }
    >
      <div className="oe-form">
        <FormField label={t("botsPine.field.name")} htmlFor={nameId} error={fieldError(page, "name")} describedBy={describedById(nameId)}>
          <input id={nameId} className="oe-field__input" maxLength={PINE_LIMITS.nameMax} value={form.name} onChange={(e) => set("name", e.target.value)} />
        </FormField>
        <FormField label={t("botsPine.field.script")} htmlFor={scriptId} error={importError ?? fieldError(page, "scriptEmpty", "scriptTooLarge")} hint={t("botsPine.hint.script", { max: PINE_LIMITS.scriptKb })} describedBy={describedById(scriptId)}>
          <textarea id={scriptId} className="oe-field__input oe-pine__script" rows={14} spellCheck={false} value={form.script} onChange={(e) => set("script", e.target.value)} />
        </FormField>
        <p className="oe-pine__compile" role="status" aria-live="polite">
          {line}
        </p>
        <p className="oe-note">
          {t("botsPine.hashLabel")}:{" "}
          <code className="oe-pine__code" title={hash || undefined}>
            {hash ? hash.slice(0, 12) : DASH}
          </code>
          {hash && page.savedHash && page.savedHash !== hash ? ` · ${t("botsPine.hashChanged", { saved: page.savedHash.slice(0, 12) })}` : null}
        </p>
      </div>
    </Panel>
  );
}

function InputField({ input, page }: { input: ScriptInput; page: PineBotPage }) {
  const { t } = useTranslation();
  const id = useId();
  const value = inputValue(page.form, input);
  const key = String(input.id);
  const put = (v: unknown) => page.set("inputs", { ...page.form.inputs, [key]: v as never });
  const [text, setText] = useState(() => (typeof value === "number" ? formatPlainNumber(value) : ""));
  const label = input.title || t("botsPine.input.unnamed", { n: input.id + 1 });
  const hint = [input.tooltip, t("botsPine.input.default", { value: String(input.defval) })].filter(Boolean).join(" · ");
  const numeric = input.kind === "int" || input.kind === "float";
  const err = checkInput(input, value, numeric ? text : undefined);
  const error = err ? t(err.key, err.params) : undefined;
  const note = describedById(id);
  // The hint is never empty, so the control is always described: by the hint, the error and how a number was read.
  const described = { "aria-describedby": note, "aria-invalid": error ? true : undefined };
  let control: ReactNode;
  if (input.kind === "bool")
    control = <input id={id} type="checkbox" className="oe-pine__check" checked={value === true} onChange={(e) => put(e.target.checked)} {...described} />;
  else if (input.kind === "timeframe") return <FormField label={label} htmlFor={id} hint={t("botsPine.input.timeframe")} describedBy={note}><input id={id} className="oe-field__input" readOnly value={String(input.defval)} aria-describedby={note} /></FormField>;
  else if (input.options || input.kind === "source") {
    const options = input.options ?? [...SOURCES];
    control = (
      <select id={id} className="oe-field__input" value={String(value)} onChange={(e) => put(options.find((o) => String(o) === e.target.value) ?? e.target.value)} {...described}>
        {options.map((o) => (
          <option key={String(o)} value={String(o)}>
            {String(o)}
          </option>
        ))}
      </select>
    );
  } else if (input.kind === "int" || input.kind === "float")
    control = (
      <input
        id={id}
        className="oe-field__input"
        inputMode="decimal"
        value={text}
        {...described}
        onChange={(e) => {
          setText(e.target.value);
          const v = e.target.value.trim() === "" ? NaN : parseLocaleNumber(e.target.value);
          put(v === null ? NaN : v);
        }}
      />
    );
  else control = <input id={id} className="oe-field__input" value={String(value)} onChange={(e) => put(e.target.value)} {...described} />;
  return (
    <FormField label={label} htmlFor={id} error={error} hint={hint} describedBy={note} reading={numeric ? readingHint(text, t) : undefined}>
      {control}
    </FormField>
  );
}

export function InputsPanel({ page }: { page: PineBotPage }) {
  const { t } = useTranslation();
  const inputs = page.shown?.inputs ?? [];
  return (
    <Panel title={t("botsPine.panel.inputs")}>
      {inputs.length === 0 ? (
        <p className="oe-muted">{t("botsPine.input.none")}</p>
      ) : (
        <div className="oe-form" key={page.shown?.hash}>
          {inputs.map((i) => (
            <InputField key={i.id} input={i} page={page} />
          ))}
        </div>
      )}
    </Panel>
  );
}

const triggerLabel = (t: (k: string, o?: Record<string, unknown>) => string, tr: ScriptTrigger) =>
  tr.title || t(tr.kind === "alert" ? "botsPine.trigger.alertN" : "botsPine.trigger.shapeN", { n: triggerNumber(tr.id) });

export function TriggersPanel({ page }: { page: PineBotPage }) {
  const { t } = useTranslation();
  const triggers = page.shown?.triggers ?? [];
  return (
    <Panel title={t("botsPine.panel.triggers")}>
      {page.validation?.key === "noTrigger" ? (
        <p className="oe-pine__banner" data-tone="warn" role="alert">
          {pineErrorText(page.validation)}
        </p>
      ) : null}
      {triggers.length === 0 ? (
        <p className="oe-muted">{t("botsPine.trigger.none")}</p>
      ) : (
        <div className="oe-form">
          {triggers.map((tr) => (
            <TriggerField key={tr.id} trigger={tr} page={page} />
          ))}
        </div>
      )}
    </Panel>
  );
}

function TriggerField({ trigger, page }: { trigger: ScriptTrigger; page: PineBotPage }) {
  const { t } = useTranslation();
  const id = useId();
  const value = page.form.triggers[trigger.id] ?? "ignore";
  return (
    <FormField
      label={triggerLabel(t, trigger)}
      htmlFor={id}
      hint={t("botsPine.trigger.hint", { kind: trigger.kind === "alert" ? "alertcondition" : "plotshape", line: trigger.line })}
      describedBy={describedById(id)}
    >
      <select id={id} className="oe-field__input" value={value} onChange={(e) => page.set("triggers", { ...page.form.triggers, [trigger.id]: e.target.value as PineAction })}>
        {PINE_ACTIONS.map((a) => (
          <option key={a} value={a}>
            {t(`botsPine.action.${a}`)}
          </option>
        ))}
      </select>
    </FormField>
  );
}

export function MarketPanel({ page }: { page: PineBotPage }) {
  const { t } = useTranslation();
  const pairsId = useId();
  const { form, set } = page;
  const L = PINE_LIMITS;
  return (
    <Panel title={t("botsPine.panel.market")}>
      <div className="oe-form">
        <FormField label={t("botsPine.field.pairs")} htmlFor={pairsId} error={fieldError(page, "noPairs", "tooManyPairs", "pairs")} hint={t("botsPine.hint.pairs", { max: L.pairsMax })} describedBy={describedById(pairsId)}>
          <input id={pairsId} className="oe-field__input" spellCheck={false} autoCapitalize="characters" placeholder="BTCUSDT, ETHUSDT" value={form.symbols} onChange={(e) => set("symbols", e.target.value)} />
        </FormField>
        <ChoiceField
          label={t("botsPine.field.timeframe")}
          value={form.timeframe}
          options={TIMEFRAMES.map((tf) => ({ value: tf, label: tf }))}
          onChange={(v) => set("timeframe", v)}
          hint={t("botsPine.hint.timeframe")}
        />
        <NumberField
          label={t("botsPine.field.warmup")}
          integer
          max={L.warmupField}
          value={form.warmupBars}
          onChange={(v) => set("warmupBars", v)}
          onValidity={page.fieldValidity("warmup")}
          invalidText={t("botsPine.error.warmup", { min: L.warmupMin, max: L.warmupMax })}
          error={fieldError(page, "warmup")}
          hint={t("botsPine.hint.warmup", { min: L.warmupMin, max: L.warmupMax })}
        />
      </div>
    </Panel>
  );
}

export function MoneyPanel({ page }: { page: PineBotPage }) {
  const { t } = useTranslation();
  const { form, set, minimum: m } = page;
  const L = PINE_LIMITS;
  const titles = numericInputTitles(page.shown?.inputs ?? []);
  const below = page.pairMinimums.filter((p) => p.minUsdt > form.maxSizeUsdt + 1e-9).sort((a, b) => b.minUsdt - a.minUsdt);
  const exitSelect = (key: "stopInput" | "targetInput", label: string, hint: string) => {
    const value = form[key];
    const options = value && !titles.includes(value) ? [...titles, value] : titles;
    return (
      <SelectField label={label} hint={hint} value={value} disabled={options.length === 0} onChange={(v) => set(key, v)}>
        <option value="">{t("botsPine.exit.notRead")}</option>
        {options.map((o) => (
          <option key={o} value={o}>
            {o}
          </option>
        ))}
      </SelectField>
    );
  };
  return (
    <Panel title={t("botsPine.panel.money")}>
      <div className="oe-form">
        <BudgetField texts="botsPine" values={form} minimum={m} set={set} fieldValidity={page.fieldValidity} error={fieldError(page, "budget")} />
        <MaxSizeField
          texts="botsPine"
          value={form.maxSizeUsdt}
          sizeMin={L.sizeMin}
          set={set}
          fieldValidity={page.fieldValidity}
          error={
            fieldError(page, "maxSize") ??
            (below.length > 0 ? t("botsPine.maxSize.belowPairs", { pairs: below.map((p) => p.symbol).join(", "), min: amount(below[0].minUsdt) }) : undefined)
          }
          hint={
            <>
              <span className="oe-field__line">{t("botsPine.maxSize.hint", { min: L.sizeMin })}</span>
              <EntryMarginLine entry={page.entry} textKey="botsPine.maxSize.hintMargin" />
              {page.pairMinimums.length > 0 ? (
                <span className="oe-field__line">{t("botsPine.maxSize.minimums", { list: page.pairMinimums.map((p) => `${p.symbol} ${amount(p.minUsdt)}`).join(" · ") })}</span>
              ) : null}
            </>
          }
        />
        <CapFields values={form} set={set} fieldValidity={page.fieldValidity} errorOf={(k) => fieldError(page, k)} riskMax={page.riskMax} />
        <NumberField
          label={t("botsPine.field.stop")}
          unit="%"
          value={form.stopPct}
          onChange={(v) => set("stopPct", v)}
          onValidity={page.fieldValidity("stop")}
          invalidText={t("botsPine.error.stop", { min: L.stopMin, max: L.stopMax })}
          error={fieldError(page, "stop", "liveStop", "stopRequired") ?? (page.mode === "live" && !(form.stopPct > 0) ? t("botsPine.error.liveStop") : undefined)}
          hint={t("botsPine.hint.stop", { min: L.stopMin, max: L.stopMax })}
        />
        <NumberField
          label={t("botsPine.field.target")}
          unit="%"
          value={form.takeProfitPct}
          onChange={(v) => set("takeProfitPct", v)}
          onValidity={page.fieldValidity("target")}
          error={fieldError(page, "target", "targetRequired")}
          hint={t("botsPine.hint.target", { min: L.targetMin, max: L.targetMax })}
        />
        {exitSelect("stopInput", t("botsPine.field.stopInput"), t("botsPine.hint.stopInput"))}
        {exitSelect("targetInput", t("botsPine.field.targetInput"), t("botsPine.hint.targetInput"))}
      </div>
    </Panel>
  );
}

function SelectField({ label, hint, value, disabled, onChange, children }: { label: string; hint: string; value: string; disabled: boolean; onChange: (v: string) => void; children: ReactNode }) {
  const id = useId();
  return (
    <FormField label={label} htmlFor={id} hint={hint} describedBy={describedById(id)}>
      <select id={id} className="oe-field__input" value={value} disabled={disabled} onChange={(e) => onChange(e.target.value)}>
        {children}
      </select>
    </FormField>
  );
}

export function GuardsPanel({ page }: { page: PineBotPage }) {
  const { t } = useTranslation();
  const { form, set } = page;
  const L = PINE_LIMITS;
  return (
    <Panel title={t("botsPine.panel.guards")}>
      <div className="oe-form">
        <GuardFields
          texts="botsPine"
          values={form}
          set={set}
          fieldValidity={page.fieldValidity}
          errorOf={(k) => fieldError(page, k)}
          staleMax={L.staleField}
          staleInvalidText={t("botsPine.error.stale", { min: L.staleMin, max: L.staleMax })}
          staleHint={t("botsPine.hint.stale", { min: L.staleMin, max: L.staleMax })}
        />
      </div>
    </Panel>
  );
}

const time = (ms: number | null | undefined) => (typeof ms === "number" && Number.isFinite(ms) && ms > 0 ? formatClockTime(ms) : DASH);

export function NowPanel({ page, status }: { page: PineBotPage; status: PineStatusView | null }) {
  const { t } = useTranslation();
  const saved = page.saved;
  const p = pinePart(saved);
  const budget = typeof p.budgetUsdt === "number" ? p.budgetUsdt : page.form.budgetUsdt;
  const hash = typeof p.scriptHash === "string" && p.scriptHash ? p.scriptHash.slice(0, 12) : DASH;
  const { state, margin } = nowRows(t, "botsPine", page, budget);
  const rows: FactRow[] = [state];
  if (page.savedLive) rows.push({ label: t("botsPine.now.armed"), value: page.armed ? t("botsPine.now.armedYes") : t("botsPine.now.armedNo"), tone: page.armed ? undefined : "warn" });
  rows.push(
    { label: t("botsPine.hashLabel"), value: hash },
    { label: t("botsPine.field.timeframe"), value: typeof p.timeframe === "string" ? p.timeframe : DASH },
    { label: t("botsPine.now.entries"), value: status ? `${status.opensToday} / ${status.maxOpensPerDay}` : DASH },
    margin,
  );
  if (page.savedLive) rows.push({ label: t("botsPine.now.pilotLeft"), value: String(page.live.pilotLeft) });
  if (status && status.pending > 0) rows.push({ label: t("botsPine.now.pending"), value: String(status.pending), tone: "warn" });
  if (status) rows.push({ label: t("botsPine.now.failed"), value: String(status.failedInARow), tone: status.failedInARow > 0 ? "warn" : undefined });
  if (page.row.running) rows.push({ label: t("botsPine.now.nextBar"), value: time(status?.nextBarClose) });
  const symbols = Array.isArray(saved?.symbols) ? saved.symbols : [];
  return (
    <Panel title={t("botsPine.now.title")} aside={modeChip(page.savedLive, saved)}>
      {status?.halted ? (
        <p className="oe-pine__banner" data-tone="danger" role="alert">
          {pineOutcomeText(status.halted)} {t("botsPine.now.haltedNote")}
        </p>
      ) : null}
      {page.unsaved ? <p className="oe-pine__banner" data-tone="warn">{t("botsPine.now.unsaved")}</p> : null}
      <FactsList rows={rows} />
      <div className="oe-pine__chart">
        <Button size="xs" variant="secondary" onClick={() => void openHelpLink("chart").catch(() => {})}>
          {t("botsPine.now.openChart")}
        </Button>
        <p className="oe-note">{t("botsPine.now.chartNote", { symbol: symbols[0] ?? "BTCUSDT", timeframe: typeof p.timeframe === "string" ? p.timeframe : "1h" })}</p>
      </div>
    </Panel>
  );
}

export function LastRunPanel({ status }: { status: PineStatusView | null }) {
  const { t } = useTranslation();
  if (!status || status.symbols.length === 0) return null;
  return (
    <Panel title={t("botsPine.lastRun.title")}>
      {status.symbols.map((s) => {
        const rows: FactRow[] = [
          { label: t("botsPine.lastRun.at"), value: s.lastRunAt ? time(s.lastRunAt) : t("botsPine.lastRun.never") },
          { label: t("botsPine.lastRun.bars"), value: s.barsUsed === null || s.barsUsed === undefined ? DASH : String(s.barsUsed) },
          { label: t("botsPine.lastRun.runTime"), value: typeof s.runMs === "number" ? t("botsPine.lastRun.ms", { n: s.runMs }) : DASH },
          { label: t("botsPine.lastRun.fired"), value: firedText(t, s.lastFired) ?? t("botsPine.lastRun.none") },
        ];
        if (s.lastError)
          rows.push({
            label: t("botsPine.lastRun.error"),
            tone: "down",
            value: `${t("botsPine.lastRun.errorAt", { kind: s.lastError.kind, bar: time(s.lastError.barTime), line: s.lastError.line, col: s.lastError.col })} ${s.lastError.message}`,
          });
        if (s.lastNote) rows.push({ label: t("botsPine.lastRun.note"), tone: "warn", value: pineOutcomeText(s.lastNote) });
        return (
          <section key={s.symbol} className="oe-pine__pair">
            <h3 className="oe-section__title">{s.symbol}</h3>
            <FactsList rows={rows} />
          </section>
        );
      })}
    </Panel>
  );
}

export function ChecksPanel() {
  return <SignalChecks texts="botsPine" checks={["bar", "order", "money", "risk"]} />;
}

export function ResultsPanel({ page, results, error }: { page: PineBotPage; results: PineResultRow[] | null; error: string | null }) {
  const { t } = useTranslation();
  const stop = pinePart(page.saved).stopPct;
  const noStop = !!page.saved && !(typeof stop === "number" && stop > 0);
  return (
    <Panel title={t("botsPine.results.title")} aside={noStop ? <Chip tone="warn" title={t("botsPine.results.noStopTip")}>{t("botsPine.results.noStop")}</Chip> : null}>
      {error ? (
        <p className="oe-form__error" role="alert">
          {error}
        </p>
      ) : null}
      <DataTable<PineResultRow>
        label={t("botsPine.results.title")}
        rows={results ?? []}
        rowKey={(r) => r.key}
        compact
        breakpoints={[560, 720]}
        empty={results === null ? t("botsPine.results.reading") : t("botsPine.results.none")}
        columns={[
          { id: "time", header: t("botsPine.results.time"), cell: (r) => time(r.handledAt) },
          { id: "pair", header: t("botsPine.results.pair"), cell: (r) => r.symbol },
          {
            id: "trigger",
            header: t("botsPine.results.trigger"),
            cell: (r) => (
              <>
                {firedText(t, r.triggers) ?? DASH} {r.mode === "live" ? <LiveChip /> : <PaperChip />}
              </>
            ),
          },
          { id: "bar", header: t("botsPine.results.bar"), priority: 2, cell: (r) => time(r.barTime) },
          { id: "close", header: t("botsPine.results.barClose"), numeric: true, priority: 2, cell: (r) => formatPrice(r.barClose) },
          { id: "fill", header: t("botsPine.results.fill"), numeric: true, cell: (r) => (typeof r.fillPrice === "number" ? formatPrice(r.fillPrice) : DASH) },
          {
            id: "slip",
            header: t("botsPine.results.slippage"),
            headerTip: t("botsPine.results.slippageTip"),
            numeric: true,
            priority: 3,
            tone: (r) => (typeof r.slippagePct === "number" && r.slippagePct > 0 ? "down" : undefined),
            cell: (r) => (typeof r.slippagePct === "number" ? formatPercent(r.slippagePct, 2) : DASH),
          },
          {
            id: "outcome",
            header: t("botsPine.results.outcome"),
            wrap: true,
            keep: true,
            tone: (r) => (goodOutcome(r.outcome) ? undefined : "down"),
            cell: (r) => `${pineOutcomeText(r.outcome)}${r.note ? ` · ${pineOutcomeText(r.note)}` : ""}`,
          },
        ]}
      />
    </Panel>
  );
}
