import { shellCommand } from "../bridge/bridge";

// Strategy (DCA and grid) bots and their live mirrors.
export const strategyList = <T = unknown>() => shellCommand<T>("strategy_list");
export const strategyTails = <T = unknown>() => shellCommand<T>("strategy_tails");
export const strategyExportCsv = <T = unknown>() => shellCommand<T>("strategy_export_csv");
export const strategyRiskGet = <T = unknown>() => shellCommand<T>("strategy_risk_get");
export const strategyNotes = <T = unknown>() => shellCommand<T>("strategy_notes");
export const strategyPresets = <T = unknown>() => shellCommand<T>("strategy_presets");
export const strategyLiveStatus = <T = unknown>() => shellCommand<T>("strategy_live_status");

export const strategyDetail = <T = unknown>(id: string) => shellCommand<T>("strategy_detail", { id });
export const strategyApplyStop = <T = unknown>(id: string) => shellCommand<T>("strategy_apply_stop", { id });
export const strategyStart = <T = unknown>(id: string) => shellCommand<T>("strategy_start", { id });
export const strategyStop = <T = unknown>(id: string) => shellCommand<T>("strategy_stop", { id });
export const strategyArchive = <T = unknown>(id: string) => shellCommand<T>("strategy_archive", { id });
export const strategyOrders = <T = unknown>(id: string) => shellCommand<T>("strategy_orders", { id });
export const strategyLiveReport = <T = unknown>(id: string) => shellCommand<T>("strategy_live_report", { id });
export const strategyEndPilot = <T = unknown>(id: string) => shellCommand<T>("strategy_end_pilot", { id });
export const strategyClose = <T = unknown>(id: string) => shellCommand<T>("strategy_close", { id, mode: "market" });
export const strategyCloseAll = <T = unknown>(reason?: string | null) =>
  shellCommand<T>("strategy_close_all", { reason: reason ?? null });
export const strategyDefault = <T = unknown>(kind: string, exchangeId: string, symbol: string) =>
  shellCommand<T>("strategy_default", { kind, exchangeId, symbol });
export const strategyPreview = <T = unknown>(config: unknown, lastPrice?: number | null, botId?: string | null) =>
  shellCommand<T>("strategy_preview", { config, lastPrice: lastPrice ?? null, botId: botId ?? null });
export const strategyValidate = <T = unknown>(config: unknown) => shellCommand<T>("strategy_validate", { config });
export const strategyBudgetFloor = <T = unknown>(config: unknown) => shellCommand<T>("strategy_budget_floor", { config });
export const strategyCreate = <T = unknown>(config: unknown) => shellCommand<T>("strategy_create", { config });
export const strategyUpdate = <T = unknown>(id: string, config: unknown) => shellCommand<T>("strategy_update", { id, config });
export const strategyCycles = <T = unknown>(id: string, limit?: number | null) =>
  shellCommand<T>("strategy_cycles", { id, limit: limit ?? null });
export const strategyFills = <T = unknown>(id: string, limit?: number | null) =>
  shellCommand<T>("strategy_fills", { id, limit: limit ?? null });
export const strategyEquity = <T = unknown>(id: string, fromMs?: number | null) =>
  shellCommand<T>("strategy_equity", { id, fromMs: fromMs ?? null });
export const strategyStats = <T = unknown>(scope: string, id?: string | null) =>
  shellCommand<T>("strategy_stats", { scope, id: id ?? null });
export const strategyPnl = <T = unknown>(limit?: number) =>
  shellCommand<T>("strategy_pnl", limit === undefined ? {} : { limit });
export const strategyRiskSet = <T = unknown>(
  portfolioDdPct?: number | null,
  budgetCapPct?: number | null,
  rearm?: boolean | null,
) =>
  shellCommand<T>("strategy_risk_set", {
    portfolioDdPct: portfolioDdPct ?? null,
    budgetCapPct: budgetCapPct ?? null,
    rearm: rearm ?? null,
  });

export const strategyLiveTerms = <T = unknown>(config: unknown, venue?: string | null) =>
  shellCommand<T>("strategy_live_terms", { config, venue: venue ?? null });
export const strategyCreateLive = <T = unknown>(
  config: unknown,
  confirmation: string,
  venue: string | null | undefined,
  atRiskUsdt: number | null,
) => shellCommand<T>("strategy_create_live", { config, confirmation, venue: venue ?? null, atRiskUsdt });
export const strategyArmLive = <T = unknown>(id: string, confirmation: string, atRiskUsdt: number | null) =>
  shellCommand<T>("strategy_arm_live", { id, confirmation, atRiskUsdt });
export const strategySetLive = <T = unknown>(
  id: string,
  enabled: boolean,
  confirmation: string,
  venue?: string | null,
  atRiskUsdt?: number | null,
) =>
  shellCommand<T>("strategy_set_live", {
    id,
    enabled,
    confirmation,
    venue: venue ?? null,
    atRiskUsdt: atRiskUsdt ?? null,
  });
