// What the two connection chips show, from the workspace readings and the
// last click-to-check result.
import type { HealthLevel, HealthSnapshot } from "../../data/health/types";

export type ChipState = "ok" | "warn" | "down" | "checking" | "idle";

export interface CheckResult {
  ok: boolean;
  latencyMs: number | null;
  detail: string | null;
  atMs: number;
}

export type CheckState = { phase: "idle" } | { phase: "checking" } | { phase: "done"; result: CheckResult };

export type ServerTone = "success" | "danger" | "muted";

export interface ServerReading {
  state: "ok" | "down" | "idle";
  label: string;
  latencyMs: number | null;
}

export interface ExchangeReading {
  level: HealthLevel;
  latencyMs: number | null;
}

/** No snapshot: muted; "ok": success; "warn" or "down": danger; "unknown": muted. */
export function serverTone(snapshot: HealthSnapshot | null): ServerTone {
  if (!snapshot) return "muted";
  const level = snapshot.server?.level;
  if (level === "ok") return "success";
  if (level === "warn" || level === "down") return "danger";
  return "muted";
}

export const SERVER_LABEL_KEY: Record<ServerTone, string> = {
  success: "statusbar.server.ok",
  danger: "statusbar.server.down",
  muted: "statusbar.connecting",
};

/** The server latency, only while the level is "ok". */
export function serverLatency(snapshot: HealthSnapshot | null): number | null {
  if (!snapshot || snapshot.server?.level !== "ok") return null;
  const ms = snapshot.server.latencyMs;
  return typeof ms === "number" && Number.isFinite(ms) ? ms : null;
}

export function serverReading(snapshot: HealthSnapshot | null, label: (key: string) => string): ServerReading {
  const tone = serverTone(snapshot);
  return {
    state: tone === "success" ? "ok" : tone === "danger" ? "down" : "idle",
    label: label(SERVER_LABEL_KEY[tone]),
    latencyMs: serverLatency(snapshot),
  };
}

export function exchangeReading(snapshot: HealthSnapshot | null, exchangeId: string | null): ExchangeReading | null {
  if (!snapshot || !exchangeId) return null;
  const e = (snapshot.exchanges ?? []).find((x) => x.id === exchangeId);
  return e ? { level: e.level, latencyMs: e.latencyMs ?? null } : null;
}

export interface ChipView {
  state: ChipState;
  /** A catalogue key, or null when the metric is a latency (or nothing). */
  metricKey: string | null;
  latencyMs: number | null;
}

export function exchangeChip(exchangeId: string | null, reading: ExchangeReading | null, check: CheckState): ChipView {
  if (!exchangeId) return { state: "idle", metricKey: "cockpit.noKey", latencyMs: null };
  if (check.phase === "checking") return { state: "checking", metricKey: "cockpit.checking", latencyMs: null };
  const done = check.phase === "done" ? check.result : null;
  if (done && !done.ok) return { state: "down", metricKey: "cockpit.failed", latencyMs: null };
  // A reading that knows nothing yet gives way to a good check.
  let state: ChipState;
  if (reading && reading.level !== "unknown") state = reading.level;
  else state = done?.ok ? "ok" : "idle";
  const latencyMs = done?.ok && done.latencyMs !== null ? done.latencyMs : (reading?.latencyMs ?? null);
  return { state, metricKey: null, latencyMs };
}

export function serverChip(reading: ServerReading | null, check: CheckState): ChipView & { label: string | null } {
  if (check.phase === "checking") return { state: "checking", metricKey: "cockpit.checking", latencyMs: null, label: null };
  const done = check.phase === "done" ? check.result : null;
  if (done && !done.ok) return { state: reading?.state === "ok" ? "warn" : "down", metricKey: "cockpit.failed", latencyMs: null, label: null };
  let state: ChipState;
  if (reading && reading.state !== "idle") state = reading.state;
  else state = done ? "ok" : "idle";
  const latencyMs = done?.ok && done.latencyMs !== null ? done.latencyMs : (reading?.latencyMs ?? null);
  const label = latencyMs !== null || (state === "ok" && reading?.state !== "ok") ? null : (reading?.label ?? null);
  return { state, metricKey: null, latencyMs, label };
}

export interface ExchangeSummary {
  total: number;
  ok: number;
  worst: HealthLevel;
  maxLatencyMs: number | null;
}

const WORST_ORDER: HealthLevel[] = ["down", "warn", "unknown", "ok"];

/** Worst level: down above warn above unknown above ok; "unknown" for an empty list. */
export function exchangeSummary(snapshot: HealthSnapshot): ExchangeSummary {
  const list = snapshot.exchanges ?? [];
  let worst: HealthLevel = list.length ? "ok" : "unknown";
  let maxLatencyMs: number | null = null;
  for (const e of list) {
    if (WORST_ORDER.indexOf(e.level) < WORST_ORDER.indexOf(worst)) worst = e.level;
    if (typeof e.latencyMs === "number" && Number.isFinite(e.latencyMs)) maxLatencyMs = Math.max(maxLatencyMs ?? 0, e.latencyMs);
  }
  return { total: list.length, ok: list.filter((e) => e.level === "ok").length, worst, maxLatencyMs };
}

/** The auto-lock duration's catalogue key and count. */
export function idleDuration(minutes: number): { key: string; count?: number } {
  if (minutes >= 43_200) return { key: "vault.duration.month" };
  if (minutes >= 10_080) return { key: "vault.duration.week" };
  if (minutes >= 60) return { key: "vault.duration.hour", count: Math.round(minutes / 60) };
  return { key: "vault.duration.min", count: minutes };
}
