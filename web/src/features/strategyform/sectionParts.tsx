// What every section of the strategy form is drawn from: the config with its
// edits, the fields' validity and verdicts, and the lines of a field's hint.
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { CheckField } from "../../ui/form/CheckField";
import { NumberField } from "../../ui/form/NumberField";
import { stopPlanLines } from "./stopPlan";
import type { DcaParams, FormConfig, GridParams, StrategyPreview } from "./types";

export interface SectionForm {
  kind: "dca" | "grid";
  config: FormConfig;
  edit: (next: FormConfig) => void;
  params: <P extends DcaParams | GridParams>(patch: Partial<P>) => void;
  validity: (field: string) => (ok: boolean) => void;
  /** The verdict's text on a field, if it names that field. */
  errorOn: (field: string) => string | undefined;
  /** A cycle is open: what it trades with is fixed. */
  locked: boolean;
  preview: StrategyPreview | null;
  backtest: boolean;
}

/** A hint of several lines; nothing when no line is left. */
export function hint(...lines: (ReactNode | null | undefined | false)[]): ReactNode[] | undefined {
  const shown = lines.filter((l) => l !== null && l !== undefined && l !== false && l !== "");
  return shown.length ? shown.map((l, i) => <span key={i} className="oe-sform__line">{l}</span>) : undefined;
}

/** The longest a cycle may last, for DCA and grid alike. */
export function DurationFields({ form, x }: { form: SectionForm; x: DcaParams | GridParams }) {
  const { t } = useTranslation();
  return (
    <>
      <CheckField
        label={t("strategyForm.field.maxDuration")}
        checked={typeof x.maxDurationMin === "number"}
        onChange={(on) => form.params({ maxDurationMin: on ? 10_080 : null })}
        hint={t("strategyForm.hint.maxDuration")}
      />
      {typeof x.maxDurationMin === "number" ? (
        <NumberField
          label={t("strategyForm.field.duration")}
          unit="h"
          value={Math.round((x.maxDurationMin / 60) * 100) / 100}
          onValidity={form.validity("maxDurationMin")}
          onChange={(h) => form.params({ maxDurationMin: Math.max(1, Math.round(h * 60)) })}
          error={form.errorOn("maxDurationMin")}
        />
      ) : null}
    </>
  );
}

/** The stop plan's lines as a hint, or null when the preview has none. */
export function usePlanHint(form: SectionForm): ReactNode[] | null {
  const { t } = useTranslation();
  const lines = stopPlanLines(t, form.preview?.stopPlan, form.kind, form.config.side).map((l, i) => (
    <span key={i} data-tone={l.warn ? "warn" : undefined}>
      {l.text}
    </span>
  ));
  return lines.length > 0 ? lines : null;
}
