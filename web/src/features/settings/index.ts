// What other pages take from here.
export { HelpPanel } from "./panels";
