// The settings page's tabs, in the order of its side navigation.
import type { IconName } from "../../ui/icons";

export const SETTINGS_TABS = [
  { id: "general", icon: "sliders" },
  { id: "notifications", icon: "bell" },
  { id: "tradingview", icon: "signals" },
  { id: "devices", icon: "phone" },
  { id: "keys", icon: "key" },
  { id: "backup", icon: "archive" },
  { id: "about", icon: "info" },
] as const satisfies readonly { id: string; icon: IconName }[];

export type SettingsTab = (typeof SETTINGS_TABS)[number]["id"];

/** The tab a `tab` parameter names; anything else is General. */
export function tabOf(value: string | null | undefined): SettingsTab {
  return SETTINGS_TABS.find((t) => t.id === value)?.id ?? "general";
}

/** The `tab` parameter for a tab: none for General. */
export const tabParam = (tab: SettingsTab): string | null => (tab === "general" ? null : tab);
