// What other pages take from here.
export { BudgetCapBlock } from "./BudgetCapBlock";
export { CrashReplayLine, CrashReplayPanel, type PeriodResult, windowDates } from "./CrashReplay";
export { type FormActions, type PreviewInfo, StrategyForm } from "./StrategyForm";
export { StrategySummaryPanel } from "./SummaryPanel";
export {
  type BudgetFit,
  budgetRoom,
  canonical,
  cleanSymbol,
  cloneName,
  defaultName,
  firstFittingPair,
  fitBudget,
  GRID_OPENING_PAIRS,
  isMissingCommand,
  needsLiquidationConfirm,
} from "./logic";
export { droppedOrdersLine, stopPlanLines } from "./stopPlan";
export { failureText, historyFailureText, money2 } from "./texts";
export type { DcaParams, FormConfig, GridParams } from "./types";
