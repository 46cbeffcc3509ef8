import { useEffect, useRef } from "react";
import { listenEvent } from "./bridge";

/**
 * Subscribes while the component is mounted. An unmount that comes before the
 * subscription resolved still releases it, and no payload is handled after it.
 */
export function useEvent<T>(event: string, handler: (payload: T) => void): void {
  const latest = useRef(handler);
  useEffect(() => {
    latest.current = handler;
  });
  useEffect(() => {
    let alive = true;
    let release: (() => void) | null = null;
    listenEvent<T>(event, (payload) => {
      if (alive) latest.current(payload);
    })
      .then((off) => {
        if (alive) release = off;
        else off();
      })
      .catch(() => {});
    return () => {
      alive = false;
      release?.();
    };
  }, [event]);
}
