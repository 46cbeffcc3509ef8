// What other pages take from here.
export { TelegramPanel } from "./TelegramPanel";
