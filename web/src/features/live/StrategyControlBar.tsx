// The control bar of a strategy bot: the same buttons, states and messages as
// a signal bot's, from the page's strategy controls.
import { useTranslation } from "react-i18next";
import { Button, type ButtonSize } from "../../ui/Button";
import { StatusPill } from "../../ui/Chip";
import { useBotBusy } from "../bots/control";
import type { StrategyBotView } from "../strategy/types";
import type { StrategyControls } from "./strategy";

export interface StrategyControlBarProps {
  bot: StrategyBotView;
  controls: StrategyControls;
  size?: ButtonSize;
  /** Lists leave the pill out: the state has its own column there. */
  pill?: boolean;
}

export function StrategyControlBar({ bot, controls, size = "sm", pill = true }: StrategyControlBarProps) {
  const { t } = useTranslation();
  const keyBusy = useBotBusy(bot.id);
  const state = controls.pill(bot);
  return (
    <div className="oe-controlbar" data-size={size}>
      {pill ? <StatusPill status={state.status} label={t(state.labelKey)} /> : null}
      {controls.buttons(bot, keyBusy).map((b) => (
        <Button
          key={b.id}
          size={size}
          variant={b.variant}
          disabled={b.disabled}
          disabledReason={b.disabled ? b.tip : undefined}
          title={b.disabled ? undefined : b.tip}
          data-action={b.id}
          onClick={() => void controls.run(bot, b.id)}
        >
          {b.label}
        </Button>
      ))}
    </div>
  );
}
