// What other pages take from here.
export { DailyStopPanel, LongHoldPanel } from "./panels";
