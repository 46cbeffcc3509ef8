import { shellCommand } from "../bridge/bridge";

// Signal bots. Results are typed by the pages that read them.
export const botStatus = <T = unknown>() => shellCommand<T>("bot_status");
export const liveStopAll = <T = unknown>() => shellCommand<T>("live_stop_all");
export const botStart = <T = unknown>(kind: string) => shellCommand<T>("bot_start", { kind });
export const botStop = <T = unknown>(kind: string) => shellCommand<T>("bot_stop", { kind });
export const botDelete = <T = unknown>(kind: string) => shellCommand<T>("bot_delete", { kind });
export const botEndPilot = <T = unknown>(kind: string) => shellCommand<T>("bot_end_pilot", { kind });
export const botLiveTerms = <T = unknown>(kind: string) => shellCommand<T>("bot_live_terms", { kind });
export const botCloseLiveAndPaper = <T = unknown>(kind: string) => shellCommand<T>("bot_close_live_and_paper", { kind });
export const botConfigure = <T = unknown>(config: unknown) => shellCommand<T>("bot_configure", { config });
export const botClosePosition = <T = unknown>(signalId: string, kind: string) =>
  shellCommand<T>("bot_close_position", { signalId, kind });
export const botOpenTrade = <T = unknown>(request: unknown) => shellCommand<T>("bot_open_trade", { request });
export const botPreviewTrade = <T = unknown>(request: unknown) => shellCommand<T>("bot_preview_trade", { request });
export const botSetLive = <T = unknown>(kind: string, enabled: boolean, confirmation: string, atRiskUsdt?: number | null) =>
  shellCommand<T>("bot_set_live", { kind, enabled, confirmation, atRiskUsdt: atRiskUsdt ?? null });
export const botDefaultConfig = <T = unknown>(kind: string, exchangeId: string) =>
  shellCommand<T>("bot_default_config", { kind, exchangeId });
