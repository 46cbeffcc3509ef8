import * as gen from "../../bridge/commands.gen";

export const pineCompile = (source: string) => gen.pineCompile<unknown>({ source });
export const pineDefaultConfig = <T = unknown>() => gen.pineDefaultConfig<T>();
export const pineStatus = <T = unknown>() => gen.pineStatus<T>();
export const pineResults = <T = unknown>(limit: number) => gen.pineResults<T[]>({ limit });
