// The state pill of a strategy bot and its state text.
import { hasKey } from "../../i18n";
import type { StatusName } from "../../lib/status";
import { strategyListState } from "../bots/rows";
import type { Lookup } from "../strategy/cycles";
import type { LiveView } from "../strategy/types";
import type { DetailView } from "./strategyTypes";

type PillBot = Pick<DetailView, "runState" | "acceptingNewCycles" | "openCycle" | "stopPause" | "deadReason" | "pauseReason">;

/** "Ended: reason", "Paused: reason", the paused-with-a-cycle and after-stop texts, else the run state's. */
export function strategyStateText(t: Lookup, bot: PillBot): string {
  if (bot.runState === "dead") {
    const r = bot.deadReason;
    return r ? t("botDetail.stateText.ended", { reason: t(`strategy.exit.${r}`, { defaultValue: r }) }) : t("strategy.state.dead");
  }
  if (bot.runState === "paused" && bot.pauseReason) {
    const r = bot.pauseReason;
    return t("botDetail.stateText.paused", { reason: hasKey(`strategy.notes.${r}`) ? t(`strategy.notes.${r}`) : r });
  }
  if (bot.openCycle && !bot.acceptingNewCycles) return t("botControl.state.pausedOpen");
  if (bot.runState === "stopped" && bot.stopPause) return t("strategy.state.stoppedAfterStop");
  return t(`botDetail.runState.${bot.runState}`);
}

export function strategyPill(t: Lookup, bot: PillBot, live: Pick<LiveView, "enabled" | "armed" | "halted"> | null): { status: StatusName; label: string } {
  switch (strategyListState(bot, live)) {
    case "ended":
      return { status: "dead", label: strategyStateText(t, bot) };
    case "halted":
      return { status: "error", label: t("botControl.state.halted") };
    case "paused":
      return { status: "paused", label: strategyStateText(t, bot) };
    case "running":
      return { status: "running", label: `${t("botControl.state.running")} · ${t(bot.runState === "inCycle" ? "botDetail.runState.inCycle" : "botDetail.runState.armed")}` };
    case "pausedAfterStop":
      return { status: "needsSetup", label: t("strategy.state.stoppedAfterStop") };
    case "needsArm":
      return { status: "needsSetup", label: t("botControl.state.needsArm") };
    case "pausedOpen":
      return { status: "closingOnly", label: t("botControl.state.pausedOpen") };
    default:
      return { status: "stopped", label: t("botControl.state.stopped") };
  }
}
