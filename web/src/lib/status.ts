// The status vocabulary: one word per state any page shows, with its tone.
export type StatusTone = "positive" | "neutral" | "waiting" | "warning" | "negative" | "none";

export const STATUS_TONES = {
  running: "positive",
  connected: "positive",
  ok: "positive",
  stopped: "neutral",
  idle: "neutral",
  paused: "neutral",
  armed: "waiting",
  connecting: "waiting",
  notConfigured: "warning",
  needsSetup: "warning",
  retrying: "warning",
  closingOnly: "warning",
  budget: "warning",
  underReview: "warning",
  error: "negative",
  dead: "negative",
  down: "negative",
  killSwitch: "negative",
  disconnected: "negative",
  locked: "none",
} as const satisfies Record<string, StatusTone>;

export type StatusName = keyof typeof STATUS_TONES;

export const statusLabelKey = (status: StatusName) => `status.${status}`;
export const statusTone = (status: StatusName): StatusTone => STATUS_TONES[status];
