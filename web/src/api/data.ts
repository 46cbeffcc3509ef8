import { shellCommand } from "../bridge/bridge";

// Health, trades, risk limits, foreign fills and the portfolio risk view.
export const getHealthSnapshot = <T = unknown>() => shellCommand<T>("get_health_snapshot");

const scope = (live?: boolean) => (live === undefined ? {} : { live });
export const tradesStats = <T = unknown>(live?: boolean) => shellCommand<T>("trades_stats", scope(live));
export const tradesStatsByBot = <T = unknown>(live?: boolean) => shellCommand<T>("trades_stats_by_bot", scope(live));
export const tradesList = <T = unknown>(limit?: number) => shellCommand<T>("trades_list", { limit: limit ?? 50 });
export const tradesExportCsv = <T = unknown>() => shellCommand<T>("trades_export_csv");
export const skipsExportCsv = <T = unknown>() => shellCommand<T>("skips_export_csv");

export const riskGet = <T = unknown>() => shellCommand<T>("risk_get");
export const riskSetLevel = <T = unknown>(level: string) => shellCommand<T>("risk_set_level", { level });
export const riskSetBalance = <T = unknown>(balance: number) => shellCommand<T>("risk_set_balance", { balance });
export const riskSetCloseOnStop = <T = unknown>(close: boolean) => shellCommand<T>("risk_set_close_on_stop", { close });
export const riskSetDailyLoss = <T = unknown>(pct: number) => shellCommand<T>("risk_set_daily_loss", { pct });
export const riskSetViewThresholds = <T = unknown>(thresholds: unknown) =>
  shellCommand<T>("risk_set_view_thresholds", { thresholds });

export const foreignFillStatus = <T = unknown>() => shellCommand<T>("foreign_fill_status");
export const foreignFillAck = <T = unknown>() => shellCommand<T>("foreign_fill_ack");
export const foreignFillSetEnabled = <T = unknown>(on: boolean) => shellCommand<T>("foreign_fill_set_enabled", { on });

export const riskviewGet = <T = unknown>(refresh?: boolean) => shellCommand<T>("riskview_get", { refresh: refresh ?? false });
export const riskviewReplay = <T = unknown>() => shellCommand<T>("riskview_replay");
export const riskviewWhatif = <T = unknown>(candidate: unknown) => shellCommand<T>("riskview_whatif", { candidate });
