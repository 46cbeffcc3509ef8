import * as gen from "../../bridge/commands.gen";

// Closed trades, their statistics and the CSV exports of the local store.
export const tradesStats = <T = unknown>(live?: boolean) => gen.tradesStats<T>({ live });
export const tradesStatsByBot = <T = unknown>(live?: boolean) => gen.tradesStatsByBot<T>({ live });
export const tradesList = <T = unknown>(limit?: number) => gen.tradesList<T>({ limit: limit ?? 50 });
export const tradesExportCsv = <T = unknown>() => gen.tradesExportCsv<T>();
export const skipsExportCsv = <T = unknown>() => gen.skipsExportCsv<T>();
