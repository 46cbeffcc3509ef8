// What other pages take from here.
export { StrategyRiskPanel } from "./RiskPanel";
