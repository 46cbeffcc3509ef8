// What other pages take from here.
export { ControlButtonBar, ControlMessageLine, SignalControlBar } from "./ControlBar";
export { BotsAtAGlance } from "./Glance";
export {
  type ControlButton,
  type ControlButtonId,
  controlMessage,
  runExclusive,
  setControlMessage,
  type SignalActionEnv,
  useBotBusy,
  useControlMessage,
  useControlVersion,
} from "./control";
