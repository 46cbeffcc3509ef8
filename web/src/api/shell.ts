import { shellCommand, shellCommandOr } from "../bridge/bridge";

export interface AppInfo {
  version: string;
  os: string;
  arch: string | null;
  shell: string | null;
  webview: string | null;
  liveBuild: boolean;
  identifier: string | null;
  dataDir: string | null;
}

export interface Endpoints {
  apiBase: string;
  relayUrl: string;
  deskId: string;
  binanceFuturesBase: string;
  binanceIsProduction: boolean;
}

export type HelpLink = string;

export interface RunningBot {
  kind: string;
  name: string | null;
  live: boolean;
}

export interface QuitSummary {
  bots: RunningBot[];
}

const previewInfo = (): AppInfo => ({
  version: "dev",
  os: "browser",
  arch: null,
  shell: null,
  webview: null,
  liveBuild: false,
  identifier: null,
  dataDir: null,
});

export const appQuit = () => shellCommandOr<void>("app_quit", undefined, () => undefined);
export const appHideToTray = () => shellCommandOr<void>("app_hide_to_tray", undefined, () => undefined);
export const appTrayLabels = (open: string, quit: string) =>
  shellCommandOr<void>("app_tray_labels", { open, quit }, () => undefined);
export const getEndpoints = () => shellCommand<Endpoints>("get_endpoints");
export const appVersion = () => shellCommandOr<string>("app_version", undefined, () => "dev");
export const appInfo = () => shellCommandOr<AppInfo>("app_info", undefined, previewInfo);
export const openHelpLink = (link: HelpLink) => shellCommandOr<void>("open_help_link", { link }, () => undefined);
export const openDataDir = () => shellCommandOr<void>("open_data_dir", undefined, () => undefined);
