// What other pages take from here.
export { tradeRefusalText } from "./refusal";
