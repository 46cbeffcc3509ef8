// What other pages take from here.
export { TrendFormBanner, TrendPanel } from "./TrendViews";
