// What other pages take from here.
export { SignalBotFrame } from "./SignalBotFrame";
export {
  budgetBelowMinimum,
  budgetMinimum,
  type BudgetMinimum,
  entryMargin,
  type EntryMargin,
  isUsdtPair,
  marginPerPosition,
  minimumAmounts,
  parseAllowList,
  type RiskCaps,
  withinRisk,
} from "./form";
export { fetchSymbolMinimum } from "./minimum";
export { type ChosenMode, useSignalBotActions, useSignalBotForm } from "./useSignalBotPage";
export {
  BudgetField,
  CapFields,
  ChecksPanel,
  EntryMarginBanner,
  EntryMarginLine,
  GuardFields,
  MaxSizeField,
  modeChip,
  nowRows,
} from "./SignalPanels";
