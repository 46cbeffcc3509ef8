// What other pages take from here.
export { DevicesTab } from "./DevicesTab";
export { LINK_PILL, linkStateKey, type LinkStateView, useLinkState } from "./linkState";
