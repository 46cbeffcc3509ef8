import type { StrategyBotView } from "../../bridge/records.gen";

export type {
  BotRunState as RunState,
  ClosedCycleRow as StrategyPnlRow,
  LiveView,
  RealCycle as LiveCycle,
  StrategyBotView,
  StrategyKind,
  StrategyNote,
  StrategyPnl,
  StrategyRiskView,
} from "../../bridge/records.gen";

/** A bot takes new cycles when it accepts them and has not failed. */
export const acceptsCycles = (b: Pick<StrategyBotView, "acceptingNewCycles" | "runState">) =>
  b.acceptingNewCycles && b.runState !== "dead";

/** Active: takes new cycles or has one open. */
export const isActive = (b: StrategyBotView) => acceptsCycles(b) || b.openCycle !== null;

