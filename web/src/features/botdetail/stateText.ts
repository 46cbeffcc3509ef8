// The state text of a strategy bot: why it ended or pauses, else its run state.
import { hasKey } from "../../i18n";
import type { Lookup } from "../../data/strategy/cycles";
import type { DetailView } from "./strategyTypes";

type PillBot = Pick<DetailView, "runState" | "acceptingNewCycles" | "openCycle" | "stopPause" | "deadReason" | "pauseReason">;

/** A pause reason in words: a note's text, an error code's text (a refusal that kept the bot stopped), else the code. */
export function pauseReasonText(t: Lookup, r: string): string {
  if (hasKey(`strategy.notes.${r}`)) return t(`strategy.notes.${r}`);
  if (hasKey(`errors.${r}`)) return t(`errors.${r}`);
  return r;
}

/** "Ended: reason", "Paused: reason", "Stopped: reason", the paused-with-a-cycle and after-stop texts, else the run state's. */
export function strategyStateText(t: Lookup, bot: PillBot): string {
  if (bot.runState === "dead") {
    const r = bot.deadReason;
    return r ? t("botDetail.stateText.ended", { reason: t(`strategy.exit.${r}`, { defaultValue: r }) }) : t("strategy.state.dead");
  }
  if (bot.runState === "paused" && bot.pauseReason) return t("botDetail.stateText.paused", { reason: pauseReasonText(t, bot.pauseReason) });
  if (bot.runState === "stopped" && bot.pauseReason) return t("botDetail.stateText.stopped", { reason: pauseReasonText(t, bot.pauseReason) });
  if (bot.openCycle && !bot.acceptingNewCycles) return t("botControl.state.pausedOpen");
  if (bot.runState === "stopped" && bot.stopPause) return t("strategy.state.stoppedAfterStop");
  return t(`botDetail.runState.${bot.runState}`);
}
