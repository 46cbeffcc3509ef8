import * as gen from "../../bridge/commands.gen";

// Strategy (DCA and grid) bots and their live mirrors.
export const strategyList = <T = unknown>() => gen.strategyList<T>();
export const strategyTails = <T = unknown>() => gen.strategyTails<T>();
export const strategyExportCsv = <T = unknown>() => gen.strategyExportCsv<T>();
export const strategyRiskGet = <T = unknown>() => gen.strategyRiskGet<T>();
export const strategyNotes = <T = unknown>() => gen.strategyNotes<T>();
export const strategyPresets = <T = unknown>() => gen.strategyPresets<T>();
export const strategyLiveStatus = <T = unknown>() => gen.strategyLiveStatus<T>();

export const strategyDetail = <T = unknown>(id: string) => gen.strategyDetail<T>({ id });
export const strategyApplyStop = <T = unknown>(id: string) => gen.strategyApplyStop<T>({ id });
export const strategyStart = <T = unknown>(id: string) => gen.strategyStart<T>({ id });
export const strategyStop = <T = unknown>(id: string) => gen.strategyStop<T>({ id });
export const strategyArchive = <T = unknown>(id: string) => gen.strategyArchive<T>({ id });
export const strategyOrders = <T = unknown>(id: string) => gen.strategyOrders<T>({ id });
export const strategyLiveReport = <T = unknown>(id: string) => gen.strategyLiveReport<T>({ id });
export const strategyEndPilot = <T = unknown>(id: string) => gen.strategyEndPilot<T>({ id });
export const strategyClose = <T = unknown>(id: string) => gen.strategyClose<T>({ id, mode: "market" });
export const strategyCloseAll = <T = unknown>(reason?: string | null) =>
  gen.strategyCloseAll<T>({ reason: reason ?? null });
export const strategyDefault = <T = unknown>(kind: string, exchangeId: string, symbol: string) =>
  gen.strategyDefault<T>({ kind, exchangeId, symbol });
export const strategyPreview = <T = unknown>(config: unknown, lastPrice?: number | null, botId?: string | null) =>
  gen.strategyPreview<T>({ config, lastPrice: lastPrice ?? null, botId: botId ?? null });
export const strategyValidate = <T = unknown>(config: unknown) => gen.strategyValidate<T>({ config });
export const strategyBudgetFloor = <T = unknown>(config: unknown) => gen.strategyBudgetFloor<T>({ config });
export const strategyCreate = <T = unknown>(config: unknown) => gen.strategyCreate<T>({ config });
export const strategyUpdate = <T = unknown>(id: string, config: unknown) => gen.strategyUpdate<T>({ id, config });
export const strategyCycles = <T = unknown>(id: string, limit?: number | null) =>
  gen.strategyCycles<T>({ id, limit: limit ?? null });
export const strategyFills = <T = unknown>(id: string, limit?: number | null) =>
  gen.strategyFills<T>({ id, limit: limit ?? null });
export const strategyEquity = <T = unknown>(id: string, fromMs?: number | null) =>
  gen.strategyEquity<T>({ id, fromMs: fromMs ?? null });
export const strategyStats = <T = unknown>(scope: string, id?: string | null) =>
  gen.strategyStats<T>({ scope, id: id ?? null });
export const strategyPnl = <T = unknown>(limit?: number) =>
  gen.strategyPnl<T>({ limit });
export const strategyRiskSet = <T = unknown>(
  portfolioDdPct?: number | null,
  budgetCapPct?: number | null,
  rearm?: boolean | null,
) =>
  gen.strategyRiskSet<T>({
    portfolioDdPct: portfolioDdPct ?? null,
    budgetCapPct: budgetCapPct ?? null,
    rearm: rearm ?? null,
  });

export const strategyLiveTerms = <T = unknown>(config: unknown, venue?: string | null) =>
  gen.strategyLiveTerms<T>({ config, venue: venue ?? null });
export const strategyCreateLive = <T = unknown>(
  config: unknown,
  confirmation: string,
  venue: string | null | undefined,
  atRiskUsdt: number | null,
) => gen.strategyCreateLive<T>({ config, confirmation, venue: venue ?? null, atRiskUsdt });
export const strategyArmLive = <T = unknown>(id: string, confirmation: string, atRiskUsdt: number | null) =>
  gen.strategyArmLive<T>({ id, confirmation, atRiskUsdt });
export const strategySetLive = <T = unknown>(
  id: string,
  enabled: boolean,
  confirmation: string,
  venue?: string | null,
  atRiskUsdt?: number | null,
) =>
  gen.strategySetLive<T>({
    id,
    enabled,
    confirmation,
    venue: venue ?? null,
    atRiskUsdt: atRiskUsdt ?? null,
  });
