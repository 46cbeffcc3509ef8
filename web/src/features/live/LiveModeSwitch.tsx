// Paper or Live for one bot, with the reasons Live is not available.
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Segmented } from "../../ui/controls/Segmented";

export type TradeMode = "paper" | "live";

export interface LiveModeSwitchProps {
  value: TradeMode;
  onChange: (mode: TradeMode) => void;
  /** Why Live cannot be chosen; Live is off while any is given. */
  blockers: readonly string[];
  /** Shown under the switch while Live is chosen. */
  note?: ReactNode;
  disabled?: boolean;
}

export function LiveModeSwitch({ value, onChange, blockers, note, disabled }: LiveModeSwitchProps) {
  const { t } = useTranslation();
  const blocked = blockers.length > 0;
  return (
    <div className="oe-livemode" data-live={value === "live" ? "true" : undefined}>
      <Segmented<TradeMode>
        label={t("liveMode.switch.label")}
        value={value}
        disabled={disabled}
        onChange={onChange}
        options={[
          { value: "paper", label: t("liveMode.switch.paper") },
          { value: "live", label: t("liveMode.switch.live"), disabled: blocked, reason: blocked ? blockers.join(" · ") : undefined },
        ]}
      />
      {value === "paper" && blocked ? <BlockerList blockers={blockers} /> : null}
      {value === "live" && note ? <p className="oe-note oe-livemode__note">{note}</p> : null}
    </div>
  );
}

/** The reasons Live is not available, under the title "Live needs". */
export function BlockerList({ blockers }: { blockers: readonly string[] }) {
  const { t } = useTranslation();
  return (
    <div className="oe-livemode__needs">
      <p className="oe-livemode__needshead">{t("liveMode.switch.needs")}</p>
      <ul>
        {blockers.map((b, i) => (
          <li key={i}>{b}</li>
        ))}
      </ul>
    </div>
  );
}
