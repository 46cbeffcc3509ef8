import * as gen from "../../bridge/commands.gen";

export const riskGet = () => gen.riskGet();
export const riskSetLevel = (level: gen.RiskSetLevelArgs["level"]) => gen.riskSetLevel({ level });
export const riskSetBalance = (balance: number) => gen.riskSetBalance({ balance });
export const riskSetCloseOnStop = (close: boolean) => gen.riskSetCloseOnStop({ close });
export const riskSetDailyLoss = (pct: number | null) => gen.riskSetDailyLoss({ pct });
export const riskSetViewThresholds = (thresholds: gen.RiskSetViewThresholdsArgs["thresholds"]) => gen.riskSetViewThresholds({ thresholds });
