import * as gen from "../../bridge/commands.gen";
import type { AppInfo, HelpLink } from "./types";

export type { AppInfo, Endpoints, HelpLink, QuitSummary, RunningBot } from "./types";

const previewInfo = (): AppInfo => ({
  version: "dev",
  os: "browser",
  arch: "",
  shell: "",
  webview: null,
  liveBuild: false,
  identifier: "",
  dataDir: null,
});
const nothing = () => null;

export const appQuit = () => gen.appQuit({}, nothing);
export const appHideToTray = () => gen.appHideToTray({}, nothing);
export const appTrayLabels = (open: string, quit: string) => gen.appTrayLabels({ open, quit }, nothing);
export const getEndpoints = () => gen.getEndpoints();
export const appVersion = () => gen.appVersion({}, () => "dev");
export const appInfo = () => gen.appInfo({}, previewInfo);
export const openHelpLink = (link: HelpLink) => gen.openHelpLink({ link }, nothing);
export const openDataDir = () => gen.openDataDir({}, nothing);
