// Polling rhythms. "after": at once, then `everyMs` after each answer or
// failure. "fixed": at once, then on a fixed timer whatever the previous call
// is doing. Stopping ends the rhythm; an answer that arrives later is dropped.
import { useEffect, useRef } from "react";

export type PollMode = "after" | "fixed";

export interface PollHandle {
  stop(): void;
  /** True while the poll has not been stopped; answers are applied only then. */
  alive(): boolean;
}

export function startPoll(run: (alive: () => boolean) => Promise<unknown> | void, everyMs: number, mode: PollMode): PollHandle {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const alive = () => !stopped;
  const once = () => {
    try {
      return Promise.resolve(run(alive)).catch(() => {});
    } catch {
      return Promise.resolve();
    }
  };
  if (mode === "fixed") {
    void once();
    const interval = setInterval(() => void once(), everyMs);
    return {
      stop() {
        stopped = true;
        clearInterval(interval);
      },
      alive,
    };
  }
  const loop = () => {
    void once().then(() => {
      if (!stopped) timer = setTimeout(loop, everyMs);
    });
  };
  loop();
  return {
    stop() {
      stopped = true;
      if (timer) clearTimeout(timer);
    },
    alive,
  };
}

/** Polls while mounted (and while `enabled`); `deps` restart the rhythm. */
export function usePoll(
  run: (alive: () => boolean) => Promise<unknown> | void,
  everyMs: number,
  mode: PollMode,
  enabled = true,
  deps: readonly unknown[] = [],
): void {
  const latest = useRef(run);
  useEffect(() => {
    latest.current = run;
  });
  useEffect(() => {
    if (!enabled) return;
    const h = startPoll((alive) => latest.current(alive), everyMs, mode);
    return () => h.stop();
    // The caller's deps restart the rhythm.
  }, [enabled, everyMs, mode, ...deps]);
}

/** A flag that turns false on unmount, for answers of one-off calls. */
export function useAlive(): () => boolean {
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  return useRef(() => alive.current).current;
}
