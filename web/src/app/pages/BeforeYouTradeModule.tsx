// Before you trade, loaded on first use.
export { BeforeYouTradePage as default } from "../../features/byt/BeforeYouTradePage";
