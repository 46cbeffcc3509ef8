export type { RiskState } from "../../bridge/records.gen";
