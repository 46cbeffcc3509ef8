// What other pages take from here.
export { durationText } from "./StrategyBotsTable";
