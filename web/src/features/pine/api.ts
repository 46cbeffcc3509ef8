import * as gen from "../../bridge/commands.gen";

export const pineCompile = (source: string) => gen.pineCompile({ source });
export const pineDefaultConfig = () => gen.pineDefaultConfig();
export const pineStatus = () => gen.pineStatus();
export const pineResults = (limit: number) => gen.pineResults({ limit });
