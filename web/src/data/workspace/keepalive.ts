import { useEffect } from "react";
import { vaultTouch } from "../vault/api";

export const KEEPALIVE_MIN_GAP_MS = 60_000;

/**
 * Counts the user's activity as vault activity: the first press or wheel turn
 * touches the vault at once, later ones only when a minute has passed since.
 */
export function createKeepAlive(touch: () => Promise<unknown>, now: () => number = Date.now): () => void {
  let last: number | null = null;
  return () => {
    const t = now();
    if (last !== null && t - last < KEEPALIVE_MIN_GAP_MS) return;
    last = t;
    touch().catch(() => {});
  };
}

export function useVaultKeepAlive(): void {
  useEffect(() => {
    const activity = createKeepAlive(() => vaultTouch());
    const events = ["pointerdown", "keydown", "wheel"] as const;
    for (const e of events) document.addEventListener(e, activity, { capture: true, passive: true });
    return () => {
      for (const e of events) document.removeEventListener(e, activity, { capture: true });
    };
  }, []);
}
