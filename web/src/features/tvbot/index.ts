// What other pages take from here.
export { SignalBotFrame } from "./SignalBotFrame";
export { CapFields, EntryMarginBanner, EntryMarginLine } from "./TvPanels";
export {
  budgetBelowMinimum,
  budgetMinimum,
  type BudgetMinimum,
  entryMargin,
  type EntryMargin,
  isUsdtPair,
  marginPerPosition,
  parseAllowList,
  type RiskCaps,
  withinRisk,
} from "./form";
export { fetchSymbolMinimum } from "./minimum";
export { type ChosenMode, useSignalBotActions, useSignalBotForm } from "./useSignalBotPage";
