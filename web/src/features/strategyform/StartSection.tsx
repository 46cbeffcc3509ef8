// When a cycle starts and starts again: the start condition, the pause
// between cycles, how many cycles, after a liquidation, the price range guard
// and the end time.
import { useTranslation } from "react-i18next";
import { SectionHeader, TextField } from "../../ui/controls/basic";
import { CheckField } from "../../ui/form/CheckField";
import { ChoiceField } from "../../ui/form/ChoiceField";
import { NumberField } from "../../ui/form/NumberField";
import { sig6 } from "./logic";
import type { SectionForm } from "./sectionParts";

export function StartSection({ form }: { form: SectionForm }) {
  const { t } = useTranslation();
  const { config, edit, validity, errorOn, preview } = form;
  const spot = config.market === "spot";
  const start = config.start;
  const band = config.restart.priceBand;
  const ref = preview?.referencePrice ?? 0;
  const restart = (patch: Partial<typeof config.restart>) => edit({ ...config, restart: { ...config.restart, ...patch } });
  return (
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
          onChange={(v) => restart({ cooldownMin: v })}
          error={errorOn("restart")}
        />
        <CheckField label={t("strategyForm.field.limitCycles")} checked={typeof config.restart.maxCycles === "number"} onChange={(on) => restart({ maxCycles: on ? 10 : null })} />
        {typeof config.restart.maxCycles === "number" ? (
          <NumberField label={t("strategyForm.field.maxCycles")} integer max={4_294_967_295} value={config.restart.maxCycles} onValidity={validity("maxCycles")} onChange={(v) => restart({ maxCycles: v })} error={errorOn("maxCycles")} />
        ) : null}
        {!spot ? (
          <CheckField label={t("strategyForm.field.afterLiquidation")} checked={!!config.restart.afterLiquidation} onChange={(on) => restart({ afterLiquidation: on })} hint={config.restart.afterLiquidation ? undefined : t("strategyForm.hint.afterLiquidation")} />
        ) : null}
        <CheckField
          label={t("strategyForm.field.priceBand")}
          checked={Array.isArray(band)}
          disabled={!Array.isArray(band) && !(ref > 0)}
          onChange={(on) => restart({ priceBand: on && ref > 0 ? [sig6(ref * 0.8), sig6(ref * 1.2)] : null })}
          hint={errorOn("priceBand") ?? t("strategyForm.hint.priceBand")}
        />
        {Array.isArray(band) ? (
          <>
            <NumberField label={t("strategyForm.field.bandMin")} value={band[0]} onValidity={validity("bandMin")} onChange={(v) => restart({ priceBand: [v, band[1]] })} />
            <NumberField label={t("strategyForm.field.bandMax")} value={band[1]} onValidity={validity("bandMax")} onChange={(v) => restart({ priceBand: [band[0], v] })} />
          </>
        ) : null}
        <CheckField
          label={t("strategyForm.field.endTime")}
          checked={typeof config.restart.endAtMs === "number"}
          onChange={(on) => restart({ endAtMs: on ? Date.now() + 7 * 86_400_000 : null })}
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
              if (ms !== null) restart({ endAtMs: ms });
            }}
            hint={errorOn("endAtMs")}
          />
        ) : null}
      </div>
    </SectionHeader>
  );
}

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
