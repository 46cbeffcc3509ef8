export interface MarketTrend {
  state: "up" | "down";
  sinceMs: number;
  days: number;
  close: number;
  sma50: number;
  gapPct: number;
  change30dPct: number | null;
  checkedAtMs: number;
}

declare module "../../bridge/records" {
  interface RecordTypes {
    MarketTrend: MarketTrend;
  }
}
