// What other pages take from here.
export { ExchangeKeysTab } from "./KeysTab";
