export type { ExchangeHealth, HealthLevel, HealthSnapshot, PingResult } from "../../bridge/records.gen";
