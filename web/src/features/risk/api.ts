import * as gen from "../../bridge/commands.gen";

export const riskGet = <T = unknown>() => gen.riskGet<T>();
export const riskSetLevel = <T = unknown>(level: string) => gen.riskSetLevel<T>({ level });
export const riskSetBalance = <T = unknown>(balance: number) => gen.riskSetBalance<T>({ balance });
export const riskSetCloseOnStop = <T = unknown>(close: boolean) => gen.riskSetCloseOnStop<T>({ close });
export const riskSetDailyLoss = <T = unknown>(pct: number | null) => gen.riskSetDailyLoss<T>({ pct });
export const riskSetViewThresholds = <T = unknown>(thresholds: unknown) => gen.riskSetViewThresholds<T>({ thresholds });
