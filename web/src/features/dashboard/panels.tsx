// Panels the dashboard shares with the risk page and the header: the long
// hold (BTC regime) and the daily stop.
import { useTranslation } from "react-i18next";
import type { BtcRegime } from "../../data/bots/types";
import { formatPercent, formatSignedUsdt, toneOf } from "../../lib/format";
import { Chip, type ChipTone } from "../../ui/Chip";
import { FactsList, Panel } from "../../ui/Panel";
import { Meter } from "../../ui/controls/basic";
import { dailyLoss } from "./kpis";

const REGIME_TONE: Record<BtcRegime, ChipTone> = { normal: "success", break: "danger", unknown: "warn" };
const regimeOf = (r: BtcRegime | null | undefined): BtcRegime => (r === "normal" || r === "break" ? r : "unknown");

export function LongHoldChip({ regime }: { regime: BtcRegime | null | undefined }) {
  const { t } = useTranslation();
  const r = regimeOf(regime);
  return <Chip tone={REGIME_TONE[r]}>{t(`statusbar.regime.${r}`)}</Chip>;
}

/** The regime reads "unknown" until the status is loaded. */
export function LongHoldPanel({ regime, loaded }: { regime: BtcRegime | null | undefined; loaded: boolean }) {
  const { t } = useTranslation();
  const r = loaded ? regimeOf(regime) : "unknown";
  return (
    <Panel title={t("safety.regime.title")} aside={<LongHoldChip regime={r} />}>
      <p className="oe-panel__text">{t(`safety.regime.effect.${r}`)}</p>
    </Panel>
  );
}

export interface DailyStopPanelProps {
  loaded: boolean;
  tripped: boolean;
  /** Today's realized P&L, null until the statistics are in. */
  today: number | null;
  balance: number | null;
  effectivePct: number | null;
  /** The P&L scope label when the figures are split into paper and real, else null. */
  scopeLabel: string | null;
}

export function DailyStopPanel({ loaded, tripped, today, balance, effectivePct, scopeLabel }: DailyStopPanelProps) {
  const { t } = useTranslation();
  const on = loaded && tripped;
  const loss = dailyLoss(balance, effectivePct, today);
  return (
    <Panel
      title={t("safety.killSwitch.title")}
      tone={on ? "danger" : "default"}
      aside={<Chip tone={on ? "danger" : "success"}>{on ? t("safety.killSwitch.tripped") : t("safety.killSwitch.ok")}</Chip>}
    >
      <FactsList
        rows={[
          {
            label: scopeLabel ? t("safety.killSwitch.realizedTodayScoped", { scope: scopeLabel }) : t("safety.killSwitch.realizedToday"),
            value: formatSignedUsdt(today),
            tone: today === null ? undefined : toneOf(today),
          },
          {
            label: t("safety.killSwitch.limit"),
            value: loss && effectivePct !== null ? `${formatSignedUsdt(-loss.limit)} (${formatPercent(effectivePct, 1)})` : "—",
          },
        ]}
      />
      {loss && loss.limit !== 0 ? <Meter fraction={loss.used} label={t("safety.killSwitch.meter")} /> : null}
      <p className="oe-panel__note">{on ? t("safety.killSwitch.resets") : t("safety.killSwitch.scope")}</p>
    </Panel>
  );
}
