// The DCA bot's orders: sizing, safety orders, take profit, trailing, the
// stop loss or the margin stop, and the longest a cycle lasts.
import { useTranslation } from "react-i18next";
import { withPercent } from "../../lib/format";
import { SectionHeader } from "../../ui/controls/basic";
import { CheckField } from "../../ui/form/CheckField";
import { ChoiceField } from "../../ui/form/ChoiceField";
import { NumberField } from "../../ui/form/NumberField";
import { isFixedSizing, setSizing, stopLossOnValue } from "./logic";
import { DurationFields, hint, usePlanHint, type SectionForm } from "./sectionParts";
import { money2 } from "./texts";
import type { DcaParams, FormConfig, SlEstimate } from "./types";

export function OrdersSection({ form, d, slEstimate, onOrdersTyped }: { form: SectionForm; d: DcaParams; slEstimate: SlEstimate | null; onOrdersTyped: () => void }) {
  const { t } = useTranslation();
  const { config, edit, params, validity, errorOn, locked, preview } = form;
  const planHint = usePlanHint(form);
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
            onOrdersTyped();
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
        <DurationFields form={form} x={d} />
      </div>
    </SectionHeader>
  );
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
