import type { LineText } from "../bots/refusal";
import type { LiveView } from "../strategy/types";

export type { LiveTerms } from "../../bridge/records.gen";

/** One strategy bot's live mirror, with the fields the real-money panel reads. */
export type StrategyLiveView = LiveView;

/** One line of a readiness check: done or not, and where to fix it. */
export interface ReadinessItem {
  text: LineText;
  ok?: boolean;
  link?: { to: string; label: LineText };
}

export interface Readiness {
  ready: boolean;
  items: ReadinessItem[];
}

