// The page's one update store: the feed check on its schedule, the install
// with its progress, and the version whose banner the user put off.
import { useSyncExternalStore } from "react";
import { errorText, translateErrorCode } from "../../bridge/errors";
import { listenEvent } from "../../bridge/bridge";
import * as gen from "../../bridge/commands.gen";
import type { AvailableUpdate } from "../../bridge/records.gen";

export type UpdateStatus = "idle" | "checking" | "available" | "upToDate" | "off" | "noInfo" | "noKey" | "error" | "installing";

export type { AvailableUpdate, UpdateCheck } from "../../bridge/records.gen";

export interface UpdateProgress {
  downloaded: number;
  total: number | null;
}

export interface UpdateState {
  status: UpdateStatus;
  current: string | null;
  available: AvailableUpdate | null;
  progress: UpdateProgress | null;
  error: string | null;
  checkedAt: number | null;
  dismissed: string | null;
}

export const DISMISSED_KEY = "ovald-fenu-update-dismissed";
export const FIRST_CHECK_MS = 15_000;
export const CHECK_EVERY_MS = 21_600_000;
export const PROGRESS_EVENT = "app:update-progress";

function readDismissed(): string | null {
  try {
    return window.localStorage.getItem(DISMISSED_KEY) || null;
  } catch {
    return null;
  }
}

const initial = (): UpdateState => ({
  status: "idle",
  current: null,
  available: null,
  progress: null,
  error: null,
  checkedAt: null,
  dismissed: readDismissed(),
});

let state: UpdateState = initial();
const listeners = new Set<() => void>();

function merge(change: Partial<UpdateState>): void {
  state = { ...state, ...change };
  for (const l of [...listeners]) l();
}

export const updateState = (): UpdateState => state;

export function subscribeUpdates(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useUpdateStore(): UpdateState {
  return useSyncExternalStore(subscribeUpdates, updateState, updateState);
}

// An unreachable or unreadable feed is a lack of information, not a failure.
const NO_INFO = /valid release JSON|error sending request|dns|connect|timed? ?out|status code|404|network|offline|unreachable/i;

export function isNoInfo(text: string): boolean {
  return NO_INFO.test(text);
}

// A build without a release key cannot verify a release, so it never offers one: a fact of the build, not a failure.
const NO_KEY = /no release key/i;

function asAvailable(v: unknown): AvailableUpdate | null {
  if (!v || typeof v !== "object") return null;
  const a = v as Partial<AvailableUpdate>;
  if (typeof a.version !== "string" || !a.version) return null;
  return { version: a.version, notes: typeof a.notes === "string" ? a.notes : null, dateMs: typeof a.dateMs === "number" ? a.dateMs : null };
}

export async function checkForUpdates(): Promise<void> {
  if (state.status === "checking" || state.status === "installing") return;
  merge({ status: "checking", error: null });
  try {
    const r = await gen.appCheckUpdate();
    const available = asAvailable(r?.available);
    merge({
      status: r?.off ? "off" : available ? "available" : "upToDate",
      current: typeof r?.current === "string" ? r.current : state.current,
      available,
      checkedAt: Date.now(),
    });
  } catch (err) {
    const text = errorText(err, translateErrorCode("updateCheckFailed"));
    if (NO_KEY.test(text)) merge({ status: "noKey", error: null, checkedAt: Date.now() });
    else if (isNoInfo(text)) merge({ status: "noInfo", error: null, checkedAt: Date.now() });
    else merge({ status: "error", error: text, checkedAt: Date.now() });
  }
}

export async function installUpdate(): Promise<void> {
  if (state.status !== "available") return;
  merge({ status: "installing", progress: { downloaded: 0, total: null }, error: null });
  // Subscribed before the install starts, so no early progress is missed.
  let off: (() => void) | null = null;
  try {
    off = await listenEvent<UpdateProgress>(PROGRESS_EVENT, (p) => {
      if (state.status !== "installing" || !p || typeof p !== "object") return;
      merge({ progress: { downloaded: Number(p.downloaded) || 0, total: typeof p.total === "number" ? p.total : null } });
    });
  } catch {
    // No progress events: the install still runs, without a percent.
  }
  try {
    await gen.appInstallUpdate({ confirmation: "UPDATE" });
  } catch (err) {
    merge({ status: "available", error: errorText(err, translateErrorCode("updateInstallFailed")), progress: null });
  } finally {
    off?.();
  }
}

export function dismissUpdate(version: string): void {
  try {
    window.localStorage.setItem(DISMISSED_KEY, version);
  } catch {
    // Storage refused: the banner stays away for this run only.
  }
  merge({ dismissed: version });
}

/** Whole percent of a download, or null without a known size. */
export function progressPercent(p: UpdateProgress | null): number | null {
  if (!p || !p.total) return null;
  return Math.min(100, Math.round((p.downloaded / p.total) * 100));
}

/** Whether the shell shows the update banner. */
export function bannerShown(s: UpdateState): boolean {
  return !!s.available && (s.status === "available" || s.status === "installing") && s.available.version !== s.dismissed;
}

/** The short update state line of the settings page and the diagnostics. */
export function updateStateText(s: UpdateState, t: (k: string, o?: Record<string, unknown>) => string): string {
  switch (s.status) {
    case "available":
    case "installing":
      return s.available ? t("update.availableChip", { version: s.available.version }) : t("settings.summary.notChecked");
    case "upToDate":
      return t("update.upToDate");
    case "checking":
      return t("update.checking");
    case "error":
      return t("update.checkFailed");
    case "noInfo":
      return t("update.noInfo");
    case "noKey":
      return t("update.noKey");
    case "off":
      return t("update.offTestnet");
    default:
      return t("settings.summary.notChecked");
  }
}

let scheduled = false;

/** Starts the checks once per run: the first after 15 s, then every 6 hours. */
export function startUpdateSchedule(): void {
  if (scheduled) return;
  scheduled = true;
  window.setTimeout(() => {
    void checkForUpdates();
    window.setInterval(() => void checkForUpdates(), CHECK_EVERY_MS);
  }, FIRST_CHECK_MS);
}

/** Tests only. */
export function resetUpdateStore(): void {
  state = initial();
  scheduled = false;
}
