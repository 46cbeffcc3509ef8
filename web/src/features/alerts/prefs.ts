// Which alert categories the user wants, kept on this computer. Page-level,
// shared by the header, the drawer, the dashboard and the settings.
import { useSyncExternalStore } from "react";
import { ALERT_CATEGORIES, type AlertCategory } from "./build";

export const NOTIFY_KEY = "ovald-fenu-notify";
export type NotifyPrefs = Record<AlertCategory, boolean>;

const defaults = (): NotifyPrefs => Object.fromEntries(ALERT_CATEGORIES.map((c) => [c, true])) as NotifyPrefs;

export function readNotifyPrefs(): { prefs: NotifyPrefs; blocked: boolean } {
  try {
    const raw = window.localStorage.getItem(NOTIFY_KEY);
    if (raw === null) return { prefs: defaults(), blocked: false };
    const parsed: unknown = JSON.parse(raw);
    const prefs = defaults();
    if (parsed && typeof parsed === "object" && !Array.isArray(parsed)) {
      for (const c of ALERT_CATEGORIES) {
        const v = (parsed as Record<string, unknown>)[c];
        if (typeof v === "boolean") prefs[c] = v;
      }
      return { prefs, blocked: false };
    }
    return { prefs, blocked: true };
  } catch {
    return { prefs: defaults(), blocked: true };
  }
}

let state: { prefs: NotifyPrefs; storageBlocked: boolean } | null = null;
const listeners = new Set<() => void>();

function current() {
  if (!state) {
    const r = readNotifyPrefs();
    state = { prefs: r.prefs, storageBlocked: r.blocked };
  }
  return state;
}

export function setNotifyPref(category: AlertCategory, on: boolean): void {
  const prefs = { ...current().prefs, [category]: on };
  let blocked = current().storageBlocked;
  try {
    window.localStorage.setItem(NOTIFY_KEY, JSON.stringify(prefs));
  } catch {
    blocked = true;
  }
  state = { prefs, storageBlocked: blocked };
  for (const l of [...listeners]) l();
}

const subscribe = (l: () => void) => {
  listeners.add(l);
  return () => listeners.delete(l);
};

export function useNotifyPrefs() {
  const s = useSyncExternalStore(subscribe, current, current);
  return { prefs: s.prefs, storageBlocked: s.storageBlocked, setPref: setNotifyPref };
}

/** Tests only. */
export function resetNotifyPrefs(): void {
  state = null;
}
