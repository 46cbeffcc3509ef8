export type { MarketTrend } from "../../bridge/records.gen";
