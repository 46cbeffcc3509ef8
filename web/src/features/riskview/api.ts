import * as gen from "../../bridge/commands.gen";

export const riskviewGet = (refresh?: boolean) => gen.riskviewGet({ refresh: refresh ?? false });
export const riskviewReplay = () => gen.riskviewReplay();
export const riskviewWhatif = (candidate: gen.RiskviewWhatifArgs["candidate"]) => gen.riskviewWhatif({ candidate });
