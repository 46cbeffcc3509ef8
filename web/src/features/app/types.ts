export type { AppInfo, Endpoints, HelpLink } from "../../bridge/records.gen";

export interface RunningBot {
  kind: string;
  name: string | null;
  live: boolean;
}

export interface QuitSummary {
  bots: RunningBot[];
}

