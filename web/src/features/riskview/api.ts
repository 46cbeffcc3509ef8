import * as gen from "../../bridge/commands.gen";

export const riskviewGet = <T = unknown>(refresh?: boolean) => gen.riskviewGet<T>({ refresh: refresh ?? false });
export const riskviewReplay = <T = unknown>() => gen.riskviewReplay<T>();
export const riskviewWhatif = <T = unknown>(candidate: unknown) => gen.riskviewWhatif<T>({ candidate });
