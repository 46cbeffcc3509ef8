export interface RiskState {
  limits: { level: string; maxLeverage: number; maxConcurrentPositions: number; dailyLossLimitPct: number; [k: string]: unknown };
  balance: number;
  maxCapitalQuote: number;
  closeOnStop: boolean;
  dailyLossOverridePct: number | null;
  dailyLossOverrideCapped: boolean;
  effectiveDailyLossPct: number;
  configUnreadable?: string;
  viewThresholds: { sameDirectionPct: number; singleCoinPct: number; stress20Pct: number };
}

declare module "../../bridge/records" {
  interface RecordTypes {
    RiskState: RiskState;
  }
}
