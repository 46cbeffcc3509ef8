export interface ExchangeInfo {
  id: string;
  name: string;
  supportsFutures: boolean;
  venue?: { margin?: unknown; orders?: { keyFields?: string; testnet?: boolean }; live?: "verified" | "notVerified" | "paperOnly" };
}

export interface ForeignFill {
  symbol: string;
  tradeId: number | string;
  side: string;
  qty: number;
  price: number;
  timeMs: number;
  detectedMs: number;
}

export interface ForeignFillView {
  liveBuild: boolean;
  enabled: boolean;
  watching: boolean;
  alarms: ForeignFill[];
  lastError: string | null;
  lastCheckMs: number | null;
}

/** Venues in the order the account exchange is picked from. */
export const ACCOUNT_ORDER = ["binance", "bybit", "okx", "bitget", "gate", "bingx", "woo", "deribit"] as const;

declare module "../../bridge/records" {
  interface RecordTypes {
    ExchangeInfo: ExchangeInfo;
    ForeignFillView: ForeignFillView;
  }
}
