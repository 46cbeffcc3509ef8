import * as gen from "../../bridge/commands.gen";
import type { AppInfo, HelpLink } from "./types";

export type { AppInfo, Endpoints, HelpLink, QuitSummary, RunningBot } from "./types";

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
const nothing = () => undefined;

export const appQuit = () => gen.appQuit<void>({}, nothing);
export const appHideToTray = () => gen.appHideToTray<void>({}, nothing);
export const appTrayLabels = (open: string, quit: string) => gen.appTrayLabels<void>({ open, quit }, nothing);
export const getEndpoints = () => gen.getEndpoints();
export const appVersion = () => gen.appVersion({}, () => "dev");
export const appInfo = () => gen.appInfo({}, previewInfo);
export const openHelpLink = (link: HelpLink) => gen.openHelpLink<void>({ link }, nothing);
export const openDataDir = () => gen.openDataDir<void>({}, nothing);
