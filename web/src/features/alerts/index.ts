// What other pages take from here.
export type { AlertCategory, Severity } from "./build";
export { useNotifyPrefs } from "./prefs";
export { useAllAlerts } from "./useAlerts";
