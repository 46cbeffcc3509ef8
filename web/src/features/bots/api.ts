import * as gen from "../../bridge/commands.gen";
import type { BotKind } from "./types";

// Signal bots. Results are typed by the pages that read them.
export const botStatus = <T = unknown>() => gen.botStatus<T>();
export const liveStopAll = <T = unknown>() => gen.liveStopAll<T>();
export const botStart = <T = unknown>(kind: BotKind) => gen.botStart<T>({ kind });
export const botStop = <T = unknown>(kind: BotKind) => gen.botStop<T>({ kind });
export const botDelete = <T = unknown>(kind: BotKind) => gen.botDelete<T>({ kind });
export const botEndPilot = <T = unknown>(kind: BotKind) => gen.botEndPilot<T>({ kind });
export const botLiveTerms = <T = unknown>(kind: BotKind) => gen.botLiveTerms<T>({ kind });
export const botCloseLiveAndPaper = <T = unknown>(kind: BotKind) => gen.botCloseLiveAndPaper<T>({ kind });
export const botConfigure = <T = unknown>(config: unknown) => gen.botConfigure<T>({ config });
export const botClosePosition = <T = unknown>(signalId: string, kind: BotKind) =>
  gen.botClosePosition<T>({ signalId, kind });
export const botOpenTrade = <T = unknown>(request: unknown) => gen.botOpenTrade<T>({ request });
export const botPreviewTrade = <T = unknown>(request: unknown) => gen.botPreviewTrade<T>({ request });
export const botSetLive = <T = unknown>(kind: BotKind, enabled: boolean, confirmation: string, atRiskUsdt?: number | null) =>
  gen.botSetLive<T>({ kind, enabled, confirmation, atRiskUsdt: atRiskUsdt ?? null });
export const botDefaultConfig = <T = unknown>(kind: BotKind, exchangeId: string) =>
  gen.botDefaultConfig<T>({ kind, exchangeId });
