// Real money for every bot: what other pages take from here.
export type { LiveTerms, Readiness, ReadinessItem, StrategyLiveView } from "./types";
export {
  FUTURES_KINDS,
  LIVE_VENUES,
  isHeldPosition,
  isLiveVenue,
  isTestnetBuild,
  isVenueOpen,
  liveBlockers,
  liveReadiness,
  orderTargetText,
  readinessMessage,
  strategyPilotText,
  tradeKeyVenues,
  type BlockerInput,
  type ReadinessInput,
} from "./rules";
export { BlockerList, LiveModeSwitch, type LiveModeSwitchProps, type TradeMode } from "./LiveModeSwitch";
export {
  LIVE_WORD,
  LiveTermsDialog,
  LiveTermsTable,
  useOrderTarget,
  type LiveTermsDialogProps,
  type LiveTermsTableProps,
} from "./LiveTerms";
export {
  signalBlockers,
  signalKey,
  signalVenue,
  useSignalArming,
  useSignalLive,
  type RealPosition,
  type SignalArming,
  type SignalLive,
  type SignalLiveControl,
} from "./signal";
export { LiveModePanel, SIGNAL_PILOT_CAP_USDT, type LiveModePanelProps } from "./LiveModePanel";
export {
  HELD_CODE,
  isActiveView,
  needsArm,
  neverStarted,
  noteText,
  strategyButtons,
  strategyPill,
  strategyReadiness,
  useStrategyControls,
  useStrategyLiveViews,
  viewVenue,
  type StrategyControls,
  type StrategyLiveViews,
} from "./strategy";
export { StrategyControlBar, type StrategyControlBarProps } from "./StrategyControlBar";
export { StrategyLivePanel, baseAsset, hasStop, type StrategyLivePanelProps } from "./StrategyLivePanel";
