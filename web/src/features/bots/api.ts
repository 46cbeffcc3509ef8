import * as gen from "../../bridge/commands.gen";
import type { BotKind } from "./types";

// Signal bots. Results are typed by the pages that read them.
export const botStatus = () => gen.botStatus();
export const liveStopAll = () => gen.liveStopAll();
export const botStart = (kind: BotKind) => gen.botStart({ kind });
export const botStop = (kind: BotKind) => gen.botStop({ kind });
export const botDelete = (kind: BotKind) => gen.botDelete({ kind });
export const botEndPilot = (kind: BotKind) => gen.botEndPilot({ kind });
export const botLiveTerms = (kind: BotKind) => gen.botLiveTerms({ kind });
export const botCloseLiveAndPaper = (kind: BotKind) => gen.botCloseLiveAndPaper({ kind });
export const botConfigure = (config: gen.BotConfigureArgs["config"]) => gen.botConfigure({ config });
export const botClosePosition = (signalId: string, kind: BotKind) =>
  gen.botClosePosition({ signalId, kind });
export const botOpenTrade = (request: gen.BotOpenTradeArgs["request"]) => gen.botOpenTrade({ request });
export const botPreviewTrade = (request: gen.BotPreviewTradeArgs["request"]) => gen.botPreviewTrade({ request });
export const botSetLive = (kind: BotKind, enabled: boolean, confirmation: string, atRiskUsdt?: number | null) =>
  gen.botSetLive({ kind, enabled, confirmation, atRiskUsdt: atRiskUsdt ?? null });
export const botDefaultConfig = (kind: BotKind, exchangeId: string) =>
  gen.botDefaultConfig({ kind, exchangeId });
