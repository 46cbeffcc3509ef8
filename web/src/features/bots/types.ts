export type BotKind = "futures" | "spot" | "pump" | "tradingview" | "pine";
export const BOT_KINDS: readonly BotKind[] = ["futures", "spot", "pump", "tradingview", "pine"];

/** The parts of a saved signal-bot configuration the shared pages read. */
export interface BotConfig {
  kind: BotKind;
  mode?: "paper" | "live";
  live?: boolean;
  name?: string | null;
  capital?: number;
  exchangeId?: string;
  maxPositions?: number;
  symbols?: string[];
  tv?: { name?: string | null; budgetUsdt?: number; maxSizeUsdt?: number; [key: string]: unknown } | null;
  pine?: { name?: string | null; budgetUsdt?: number; maxSizeUsdt?: number; [key: string]: unknown } | null;
  [key: string]: unknown;
}

export interface OpenPositionView {
  botKind: BotKind;
  signalId: string;
  symbol: string;
  direction: "long" | "short";
  entry: number;
  sl: number;
  tp: number;
  capital: number;
  notionalUsdt: number;
  leverage: number;
  qty: number;
  openedAt: number;
  live: boolean;
  manual: boolean;
  unprotected?: boolean;
  breakevenArmed?: boolean;
  stopAlgoId?: string | number | null;
  tpAlgoId?: string | number | null;
}

export interface PositionMark {
  botKind: BotKind;
  signalId: string;
  price: number;
  pnlUsdt: number;
  pnlPct: number;
  atMs: number;
}

export interface SkipNote {
  atMs: number;
  symbol: string;
  reason: string;
  detail?: string | null;
}

export type BtcRegime = "normal" | "break" | "unknown";

export interface BotDeskStatus {
  liveTradingEnabled: boolean;
  binanceIsProduction: boolean;
  venueSandbox?: boolean;
  liveVenues?: string[];
  futures: BotConfig | null;
  spot: BotConfig | null;
  pump: BotConfig | null;
  tradingview?: BotConfig | null;
  pine?: BotConfig | null;
  futuresRunning: boolean;
  spotRunning: boolean;
  pumpRunning: boolean;
  tradingviewRunning?: boolean;
  pineRunning?: boolean;
  openPositions: OpenPositionView[];
  marks?: PositionMark[];
  recentSkips: SkipNote[];
  killSwitchTripped: boolean;
  btcRegime: BtcRegime;
  tradingBlocked?: string | null;
  /** Descriptions of live rows the desk does not manage. */
  liveUnreadable?: string[];
  /** When the vault was last reset, in ms; live positions opened before it are only held. */
  vaultResetLiveAt?: number;
  [key: string]: unknown;
}

export const DEFAULT_BOT_STATUS: BotDeskStatus = {
  liveTradingEnabled: false,
  binanceIsProduction: false,
  futures: null,
  spot: null,
  pump: null,
  futuresRunning: false,
  spotRunning: false,
  pumpRunning: false,
  openPositions: [],
  recentSkips: [],
  killSwitchTripped: false,
  btcRegime: "unknown",
};

export interface LiveStopReport {
  signalStopped: number;
  strategyStopped: number;
}

declare module "../../bridge/records" {
  interface RecordTypes {
    BotDeskStatus: BotDeskStatus;
    BotKind: BotKind;
    LiveStopReport: LiveStopReport;
  }
}
