export type { ExchangeInfo, ForeignFill, ForeignFillView } from "../../bridge/records.gen";

/** Venues in the order the account exchange is picked from. */
export const ACCOUNT_ORDER = ["binance", "bybit", "okx", "bitget", "gate", "bingx", "woo", "deribit"] as const;

