// What other pages take from here.
export { TvLinkTab } from "./TvLinkTab";
export { copyText } from "./copy";
export { outcomeText } from "./outcome";
