// The time of the last automatic vault lock, for the alert list; one value
// for the page, null until the first "vault:auto-locked".
import { useSyncExternalStore } from "react";

let at: number | null = null;
const listeners = new Set<() => void>();

export function noteAutoLock(time = Date.now()): void {
  at = time;
  for (const l of [...listeners]) l();
}

const subscribe = (l: () => void) => {
  listeners.add(l);
  return () => listeners.delete(l);
};
const read = () => at;

export function useAutoLockTime(): number | null {
  return useSyncExternalStore(subscribe, read, read);
}
