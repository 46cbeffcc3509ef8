// The grid bot's grid: its range, levels and spacing, what happens when the
// price leaves the range, the margin stop, trailing up, the grid's take
// profit and the longest it runs.
import { useTranslation } from "react-i18next";
import { SectionHeader } from "../../ui/controls/basic";
import { CheckField } from "../../ui/form/CheckField";
import { ChoiceField } from "../../ui/form/ChoiceField";
import { NumberField } from "../../ui/form/NumberField";
import { setRangeType, sig6 } from "./logic";
import { DurationFields, hint, usePlanHint, type SectionForm } from "./sectionParts";
import type { GridParams } from "./types";

type Relative = { type: "relative"; lowerPct: number; upperPct: number };
type Absolute = { type: "absolute"; lower: number; upper: number };

export function GridSection({ form, g, onOrdersTyped }: { form: SectionForm; g: GridParams; onOrdersTyped: () => void }) {
  const { t } = useTranslation();
  const { config, edit, validity, errorOn, locked, preview } = form;
  const params = (patch: Partial<GridParams>) => form.params<GridParams>(patch);
  const planHint = usePlanHint(form);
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
            <NumberField label={t("strategyForm.field.lowerPct")} unit="%" value={g.range.lowerPct} disabled={locked} onValidity={validity("lower")} onChange={(v) => params({ range: { ...(g.range as Relative), lowerPct: v } })} />
            <NumberField label={t("strategyForm.field.upperPct")} unit="%" value={g.range.upperPct} disabled={locked} onValidity={validity("upper")} onChange={(v) => params({ range: { ...(g.range as Relative), upperPct: v } })} />
          </>
        ) : (
          <>
            <NumberField label={t("strategyForm.field.lower")} value={g.range.lower} disabled={locked} onValidity={validity("lower")} onChange={(v) => params({ range: { ...(g.range as Absolute), lower: v } })} />
            <NumberField label={t("strategyForm.field.upper")} value={g.range.upper} disabled={locked} onValidity={validity("upper")} onChange={(v) => params({ range: { ...(g.range as Absolute), upper: v } })} />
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
            onOrdersTyped();
            params({ nGrids: v });
          }}
          error={errorOn("nGrids")}
          hint={t("strategyForm.hint.levels", { count: g.nGrids + 1 })}
        />
        <ChoiceField
          label={t("strategyForm.field.spacing")}
          value={g.spacing}
          disabled={locked}
          options={[
            { value: "geom", label: t("strategyForm.spacing.geometric") },
            { value: "arith", label: t("strategyForm.spacing.arithmetic") },
          ]}
          onChange={(v) => params({ spacing: v })}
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
          onChange={(v) => params({ stopOutPct: v === "close" ? 3 : null })}
          hint={close ? t("strategyForm.hint.leavesClose") : hint(t("strategyForm.hint.leavesWait"), !marginStop && t(ddStop ? "strategy.warnings.ddStopOnly" : "strategy.warnings.noStopOut"))}
        />
        {close ? (
          <NumberField label={t("strategyForm.field.stopOut")} unit="%" value={g.stopOutPct ?? null} disabled={locked} onValidity={validity("stopOutPct")} onChange={(v) => params({ stopOutPct: v })} error={errorOn("stopOutPct")} hint={t("strategyForm.hint.stopOut")} />
        ) : null}
        <NumberField
          label={t("strategyForm.field.stopMargin")}
          unit="%"
          value={g.stopMarginPct ?? 0}
          disabled={locked}
          onValidity={validity("stopMarginPct")}
          onChange={(v) => params({ stopMarginPct: v > 0 ? v : null })}
          error={errorOn("stopMarginPct")}
          hint={planHint ? hint(...planHint) : t("strategyForm.hint.stopMarginGrid")}
        />
        {config.side === "long" ? (
          <CheckField
            label={t("strategyForm.field.trailingUp")}
            checked={!!g.trailingUp}
            disabled={locked}
            onChange={(on) => params({ trailingUp: on, trailUpLimit: on ? g.trailUpLimit : null })}
            hint={t("strategyForm.hint.trailingUp")}
          />
        ) : null}
        {g.trailingUp ? (
          <CheckField
            label={t("strategyForm.field.trailLimit")}
            checked={typeof g.trailUpLimit === "number"}
            disabled={locked}
            onChange={(on) => params({ trailUpLimit: on && typeof preview?.grid?.upper === "number" ? sig6(preview.grid.upper * 1.2) : null })}
          />
        ) : null}
        {g.trailingUp && typeof g.trailUpLimit === "number" ? (
          <NumberField label={t("strategyForm.field.trailLimitPrice")} value={g.trailUpLimit} disabled={locked} onValidity={validity("trailUpLimit")} onChange={(v) => params({ trailUpLimit: v })} error={errorOn("trailUpLimit")} />
        ) : null}
        <CheckField label={t("strategyForm.field.gridTp")} checked={typeof g.takeProfitPct === "number"} onChange={(on) => params({ takeProfitPct: on ? 10 : null })} />
        {typeof g.takeProfitPct === "number" ? (
          <NumberField label={t("strategyForm.field.gridTpPct")} unit="%" value={g.takeProfitPct} onValidity={validity("takeProfitPct")} onChange={(v) => params({ takeProfitPct: v })} error={errorOn("takeProfitPct")} hint={t("strategyForm.hint.gridTp")} />
        ) : null}
        <DurationFields form={form} x={g} />
      </div>
    </SectionHeader>
  );
}
