import type { BotDeskStatus, OpenPosition } from "../../bridge/records.gen";
import { botKindValues } from "../../bridge/records.gen";

export type {
  BotConfig,
  BotDeskStatus,
  BotKind,
  BtcRegime,
  LiveStopReport,
  PositionMark,
  SkipNote,
} from "../../bridge/records.gen";

export const BOT_KINDS = botKindValues;

export type OpenPositionView = OpenPosition;

export const DEFAULT_BOT_STATUS: BotDeskStatus = {
  liveTradingEnabled: false,
  binanceIsProduction: false,
  futures: null,
  spot: null,
  pump: null,
  tradingview: null,
  futuresRunning: false,
  spotRunning: false,
  pumpRunning: false,
  tradingviewRunning: false,
  tradingviewPilotLeft: 0,
  pine: null,
  pineRunning: false,
  pinePilotLeft: 0,
  openPositions: [],
  recentSkips: [],
  killSwitchTripped: false,
  btcRegime: "unknown",
  pilotLeft: 0,
  // The back end always offers Binance; the list is this until the status is in.
  liveVenues: ["binance"],
  venueSandbox: false,
  marks: [],
  atStop: [],
  liveUnreadable: [],
  tradingBlocked: null,
  vaultResetLiveAt: 0,
};
