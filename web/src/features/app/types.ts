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

/** The help pages the back end knows how to open. */
export type HelpLink =
  | "userGuide"
  | "webAccount"
  | "webApiKeys"
  | "chart"
  | "terms"
  | "privacy"
  | "riskNotice"
  | "source"
  | "releases"
  | "licence"
  | "support"
  | "security";

export interface RunningBot {
  kind: string;
  name: string | null;
  live: boolean;
}

export interface QuitSummary {
  bots: RunningBot[];
}

declare module "../../bridge/records" {
  interface RecordTypes {
    AppInfo: AppInfo;
    Endpoints: Endpoints;
    HelpLink: HelpLink;
  }
}
