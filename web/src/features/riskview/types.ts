export type CheckLevel = "ok" | "warn" | "danger" | "unavailable";

export interface RiskCheck {
  key: "sameDirection" | "singleCoin" | "stress20" | string;
  level: CheckLevel;
  value: number | null;
  threshold: number | null;
  sinceMs: number | null;
}

export interface RiskBook {
  exposures: number;
  capital: number;
  checks: RiskCheck[];
  [key: string]: unknown;
}

export interface RiskViewSnapshot {
  computedAt: number;
  paper: RiskBook;
  real: RiskBook;
  [key: string]: unknown;
}

declare module "../../bridge/records" {
  interface RecordTypes {
    RiskViewSnapshot: RiskViewSnapshot;
  }
}
