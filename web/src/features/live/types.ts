import type { LineText } from "../bots/refusal";
import type { LiveView } from "../strategy/types";

/** What arming a bot puts at risk, as the back end works it out for the bot's settings. */
export interface LiveTerms {
  venue: string;
  marginAtRiskUsdt: number;
  maxNotionalUsdt: number;
  maxPositionMarginUsdt?: number | null;
  leverage: number;
  positions: number;
  pilotCount: number;
  pilotNotionalUsdt: number;
}

/** One strategy bot's live mirror, with the fields the real-money panel reads. */
export interface StrategyLiveView extends LiveView {
  venue?: string | null;
  entryPrice?: number | null;
  unrealizedUsdt?: number | null;
  realizedGrossUsdt?: number | null;
  feesEstUsdt?: number | null;
  fills?: number | null;
  stopPrice?: number | null;
  stopConfirmed?: boolean | null;
  lastSyncMs?: number | null;
  pilotCyclesLeft?: number | null;
  cycleFactor?: number | null;
  /** Why the cycle the mirror follows runs reduce-only on the exchange; null while it follows it. */
  reduceOnly?: string | null;
  /** When mirroring resumes, while the cycle runs reduce-only. */
  mirrorResumes?: string | null;
}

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

declare module "../../bridge/records" {
  interface RecordTypes {
    LiveTerms: LiveTerms;
  }
}
