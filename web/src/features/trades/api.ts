import * as gen from "../../bridge/commands.gen";

// Closed trades, their statistics and the CSV exports of the local store.
export const tradesStats = (live?: boolean) => gen.tradesStats({ live });
export const tradesStatsByBot = (live?: boolean) => gen.tradesStatsByBot({ live });
export const tradesList = (limit?: number) => gen.tradesList({ limit: limit ?? 50 });
export const tradesExportCsv = () => gen.tradesExportCsv();
export const skipsExportCsv = () => gen.skipsExportCsv();
