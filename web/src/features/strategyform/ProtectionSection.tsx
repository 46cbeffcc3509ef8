// What stops or holds the bot beyond its own orders: the drawdown stop, the
// holds on a BTC break or downtrend, and the portfolio breaker.
import { useTranslation } from "react-i18next";
import { SectionHeader } from "../../ui/controls/basic";
import { CheckField } from "../../ui/form/CheckField";
import { NumberField } from "../../ui/form/NumberField";
import type { SectionForm } from "./sectionParts";
import { money1 } from "./texts";

export function ProtectionSection({ form, breakerPct }: { form: SectionForm; breakerPct: number | null | undefined }) {
  const { t } = useTranslation();
  const { config, edit, validity, errorOn, backtest, kind } = form;
  const ddStop = typeof config.maxDrawdownPct === "number";
  return (
    <SectionHeader title={t("strategyForm.section.protection")} level={3}>
      <div className="oe-sform__grid">
        <CheckField
          label={t("strategyForm.field.ddStop")}
          checked={ddStop}
          onChange={(on) => edit({ ...config, maxDrawdownPct: on ? 25 : null })}
          hint={ddStop ? t("strategyForm.hint.ddStop") : t("strategy.warnings.noDrawdownStop")}
        />
        {ddStop ? (
          <NumberField label={t("strategyForm.field.ddStopPct")} unit="%" value={config.maxDrawdownPct ?? null} onValidity={validity("maxDrawdownPct")} onChange={(v) => edit({ ...config, maxDrawdownPct: v })} error={errorOn("maxDrawdownPct")} />
        ) : null}
        {!backtest ? <CheckField label={t("strategyForm.field.longHold")} checked={!!config.pauseOnBtcBreak} onChange={(on) => edit({ ...config, pauseOnBtcBreak: on })} hint={t("strategyForm.hint.longHold")} /> : null}
        {!backtest && kind === "grid" && config.side === "long" ? (
          <CheckField label={t("strategyForm.field.trendGate")} checked={!!config.pauseInBtcDowntrend} onChange={(on) => edit({ ...config, pauseInBtcDowntrend: on })} hint={t("strategyForm.hint.trendGate")} />
        ) : null}
        {!backtest ? (
          <CheckField
            label={typeof breakerPct === "number" ? t("strategyForm.field.breakerPct", { pct: money1(breakerPct) }) : t("strategyForm.field.breaker")}
            checked={!!config.portfolioBreaker}
            onChange={(on) => edit({ ...config, portfolioBreaker: on })}
            hint={config.portfolioBreaker ? undefined : t("strategyForm.hint.breakerOff")}
          />
        ) : null}
      </div>
    </SectionHeader>
  );
}
