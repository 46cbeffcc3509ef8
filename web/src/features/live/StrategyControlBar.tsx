// The control bar of a strategy bot: the same buttons, states and messages as
// a signal bot's, from the page's strategy controls.
import type { ButtonSize } from "../../ui/Button";
import { useBotBusy, ControlButtonBar } from "../bots";
import type { StrategyBotView } from "../../data/strategy/types";
import type { StrategyControls } from "./strategy";

export interface StrategyControlBarProps {
  bot: StrategyBotView;
  controls: StrategyControls;
  size?: ButtonSize;
  /** Lists leave the pill out: the state has its own column there. */
  pill?: boolean;
}

export function StrategyControlBar({ bot, controls, size = "sm", pill = true }: StrategyControlBarProps) {
  const keyBusy = useBotBusy(bot.id);
  return <ControlButtonBar buttons={controls.buttons(bot, keyBusy)} pill={pill ? controls.pill(bot) : null} size={size} onRun={(id) => void controls.run(bot, id)} />;
}
