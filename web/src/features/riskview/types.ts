export type CheckLevel = "ok" | "warn" | "danger" | "unavailable";

export interface RiskCheck {
  key: "sameDirection" | "singleCoin" | "stress20" | string;
  level: CheckLevel;
  value: number | null;
  threshold: number | null;
  sinceMs: number | null;
}

export interface TopLoss {
  id: string;
  symbol: string;
  source: string;
  label: string;
  pnl: number;
  exit: string | null;
  /** "beta" when the coin followed beta × BTC in a replay. */
  basis?: string;
}

export interface ScenarioBook {
  pnl: number;
  included: number;
  excluded: number;
  pctOfCapital: number | null;
  btcSharePct: number | null;
  top: TopLoss[];
}

export interface Scenario {
  btcMovePct: number;
  book: ScenarioBook;
}

export interface Concentration {
  sameDirectionPct: number | null;
  dominant: "long" | "short" | "neutral" | string;
  topCoin: string | null;
  topCoinPct: number | null;
  avgBeta: number | null;
}

export interface RiskBook {
  exposures: number;
  capital: number;
  checks: RiskCheck[];
  scenarios?: Scenario[];
  concentration?: Concentration;
  [key: string]: unknown;
}

export interface Exposure {
  id: string;
  symbol: string;
  direction: string;
  live: boolean;
  source: string;
  label: string;
  capital: number;
  mark: number | null;
  stop: number | null;
  liq: number | null;
  beta: { beta: number; raw: number; r2: number; clamped: boolean } | null;
  betaError: string | null;
}

export interface RiskViewSnapshot {
  computedAt: number;
  sample?: boolean;
  betaDays?: number;
  unpriced?: number;
  exposures?: Exposure[];
  paper: RiskBook;
  real: RiskBook;
  [key: string]: unknown;
}

export interface ReplayBook {
  pnl: number;
  included: number;
  excluded: number;
  estimated: number;
  pctOfCapital: number | null;
  top: TopLoss[];
}

export interface ReplayWindow {
  id: string;
  status: string;
  error: string | null;
  btcMovePct: number | null;
  btcLowPct: number | null;
  paper?: ReplayBook | null;
  real?: ReplayBook | null;
}

export interface ReplayReport {
  sample: boolean;
  windows: ReplayWindow[];
}

declare module "../../bridge/records" {
  interface RecordTypes {
    RiskViewSnapshot: RiskViewSnapshot;
    ReplayReport: ReplayReport;
  }
}
