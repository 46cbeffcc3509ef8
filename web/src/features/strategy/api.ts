import * as gen from "../../bridge/commands.gen";

// Strategy (DCA and grid) bots and their live mirrors.
export const strategyList = () => gen.strategyList();
export const strategyTails = () => gen.strategyTails();
export const strategyExportCsv = () => gen.strategyExportCsv();
export const strategyRiskGet = () => gen.strategyRiskGet();
export const strategyNotes = () => gen.strategyNotes();
export const strategyPresets = () => gen.strategyPresets();
export const strategyLiveStatus = () => gen.strategyLiveStatus();

export const strategyDetail = (id: string) => gen.strategyDetail({ id });
export const strategyApplyStop = (id: string) => gen.strategyApplyStop({ id });
export const strategyStart = (id: string) => gen.strategyStart({ id });
export const strategyStop = (id: string) => gen.strategyStop({ id });
export const strategyArchive = (id: string) => gen.strategyArchive({ id });
export const strategyOrders = (id: string) => gen.strategyOrders({ id });
export const strategyLiveReport = (id: string) => gen.strategyLiveReport({ id });
export const strategyEndPilot = (id: string) => gen.strategyEndPilot({ id });
export const strategyClose = (id: string) => gen.strategyClose({ id, mode: "market" });
export const strategyCloseAll = (reason?: string | null) =>
  gen.strategyCloseAll({ reason: reason ?? null });
export const strategyDefault = (kind: gen.StrategyDefaultArgs["kind"], exchangeId: string, symbol: string) =>
  gen.strategyDefault({ kind, exchangeId, symbol });
export const strategyPreview = (config: gen.StrategyPreviewArgs["config"], lastPrice?: number | null, botId?: string | null) =>
  gen.strategyPreview({ config, lastPrice: lastPrice ?? null, botId: botId ?? null });
export const strategyValidate = (config: gen.StrategyValidateArgs["config"]) => gen.strategyValidate({ config });
export const strategyBudgetFloor = (config: gen.StrategyBudgetFloorArgs["config"]) => gen.strategyBudgetFloor({ config });
export const strategyCreate = (config: gen.StrategyCreateArgs["config"]) => gen.strategyCreate({ config });
export const strategyUpdate = (id: string, config: gen.StrategyUpdateArgs["config"]) => gen.strategyUpdate({ id, config });
export const strategyCycles = (id: string, limit?: number | null) =>
  gen.strategyCycles({ id, limit: limit ?? null });
export const strategyFills = (id: string, limit?: number | null) =>
  gen.strategyFills({ id, limit: limit ?? null });
export const strategyEquity = (id: string, fromMs?: number | null) =>
  gen.strategyEquity({ id, fromMs: fromMs ?? null });
export const strategyStats = (scope: string, id?: string | null) =>
  gen.strategyStats({ scope, id: id ?? null });
export const strategyPnl = (limit?: number) =>
  gen.strategyPnl({ limit });
export const strategyRiskSet = (
  portfolioDdPct?: number | null,
  budgetCapPct?: number | null,
  rearm?: boolean | null,
) =>
  gen.strategyRiskSet({
    portfolioDdPct: portfolioDdPct ?? null,
    budgetCapPct: budgetCapPct ?? null,
    rearm: rearm ?? null,
  });

export const strategyLiveTerms = (config: gen.StrategyLiveTermsArgs["config"], venue?: string | null) =>
  gen.strategyLiveTerms({ config, venue: venue ?? null });
export const strategyCreateLive = (
  config: gen.StrategyCreateLiveArgs["config"],
  confirmation: string,
  venue: string | null | undefined,
  atRiskUsdt: number | null,
) => gen.strategyCreateLive({ config, confirmation, venue: venue ?? null, atRiskUsdt });
export const strategyArmLive = (id: string, confirmation: string, atRiskUsdt: number | null) =>
  gen.strategyArmLive({ id, confirmation, atRiskUsdt });
export const strategySetLive = (
  id: string,
  enabled: boolean,
  confirmation: string,
  venue?: string | null,
  atRiskUsdt?: number | null,
) =>
  gen.strategySetLive({
    id,
    enabled,
    confirmation,
    venue: venue ?? null,
    atRiskUsdt: atRiskUsdt ?? null,
  });
