// The motion level: the user's preference, overridden to "off" whenever the
// system asks for reduced motion. Animations run only at "full" while the
// page is visible.
import { useEffect, useRef, useState, useSyncExternalStore } from "react";

export type MotionPref = "full" | "reduced" | "off";

export const MOTION_KEY = "vorlo-motion";
const REDUCE_QUERY = "(prefers-reduced-motion: reduce)";

export const EASE = {
  out: "cubic-bezier(.23, 1, .32, 1)",
  inOut: "cubic-bezier(.77, 0, .175, 1)",
  drawer: "cubic-bezier(.32, .72, 0, 1)",
  standard: "cubic-bezier(.4, 0, .2, 1)",
} as const;

function readPref(): MotionPref {
  try {
    const v = window.localStorage.getItem(MOTION_KEY);
    return v === "reduced" || v === "off" ? v : "full";
  } catch {
    return "full";
  }
}

function readOsReduces(): boolean {
  try {
    return window.matchMedia(REDUCE_QUERY).matches;
  } catch {
    return false;
  }
}

const readVisible = () => typeof document === "undefined" || document.visibilityState !== "hidden";

export interface MotionState {
  pref: MotionPref;
  osReduces: boolean;
  visible: boolean;
  level: MotionPref;
  animate: boolean;
}

let current: MotionState | null = null;
const listeners = new Set<() => void>();
let watching = false;

function compute(pref: MotionPref, osReduces: boolean, visible: boolean): MotionState {
  const level: MotionPref = osReduces ? "off" : pref;
  return { pref, osReduces, visible, level, animate: level === "full" && visible };
}

function write(next: MotionState): void {
  current = next;
  try {
    document.documentElement.setAttribute("data-motion", next.level);
  } catch {
    // No document: nothing to mark.
  }
  for (const l of [...listeners]) l();
}

function watch(): void {
  if (watching) return;
  watching = true;
  try {
    window.matchMedia(REDUCE_QUERY).addEventListener("change", (e) =>
      write(compute(motionState().pref, e.matches, motionState().visible)),
    );
  } catch {
    // No media queries: the level written stays.
  }
  document.addEventListener("visibilitychange", () =>
    write(compute(motionState().pref, motionState().osReduces, readVisible())),
  );
}

export function motionState(): MotionState {
  if (!current) current = compute(readPref(), readOsReduces(), readVisible());
  return current;
}

export function motionLevel(): MotionPref {
  return motionState().level;
}

/** Writes the effective level to the document and keeps it in step with the system and the page's visibility. */
export function applyMotionLevel(): void {
  current = null;
  write(motionState());
  watch();
}

export function setMotionPref(pref: MotionPref): void {
  try {
    window.localStorage.setItem(MOTION_KEY, pref);
  } catch {
    // Lasts until the page is reloaded.
  }
  const s = motionState();
  write(compute(pref, s.osReduces, s.visible));
}

function subscribe(l: () => void): () => void {
  listeners.add(l);
  return () => listeners.delete(l);
}

export function useMotion(): MotionState & { setPref: (p: MotionPref) => void } {
  const s = useSyncExternalStore(subscribe, motionState, motionState);
  return { ...s, setPref: setMotionPref };
}

/**
 * Tweens from one value to another with ease out; jumps to the end when
 * animation is not allowed, a value is not finite, they are equal or the
 * duration is not positive; finishes at once when the page is hidden.
 * Returns a cancel function.
 */
export function tweenNumber(from: number, to: number, onValue: (v: number) => void, durationMs = 450): () => void {
  if (!motionState().animate || !Number.isFinite(from) || !Number.isFinite(to) || from === to || !(durationMs > 0)) {
    onValue(to);
    return () => {};
  }
  const start = performance.now();
  let frame = 0;
  let done = false;
  const finish = () => {
    if (done) return;
    done = true;
    cancelAnimationFrame(frame);
    unsubscribe();
    onValue(to);
  };
  const unsubscribe = subscribe(() => {
    if (!motionState().visible) finish();
  });
  const step = (t: number) => {
    const k = Math.min(1, (t - start) / durationMs);
    const eased = 1 - Math.pow(1 - k, 3);
    if (k >= 1) return finish();
    onValue(from + (to - from) * eased);
    frame = requestAnimationFrame(step);
  };
  frame = requestAnimationFrame(step);
  return () => {
    done = true;
    cancelAnimationFrame(frame);
    unsubscribe();
  };
}

/** The first call records the ids; later calls mark new ones as arrived for 1 s (only when animation is allowed). */
export function useArrivals(ids: readonly string[]): ReadonlySet<string> {
  const seen = useRef<Set<string> | null>(null);
  const [fresh, setFresh] = useState<ReadonlySet<string>>(new Set());
  const key = ids.join("\u0000");
  useEffect(() => {
    if (seen.current === null) {
      seen.current = new Set(ids);
      return;
    }
    const arrived = ids.filter((id) => !seen.current!.has(id));
    for (const id of ids) seen.current.add(id);
    if (arrived.length === 0 || !motionState().animate) return;
    setFresh(new Set(arrived));
    const t = setTimeout(() => setFresh(new Set()), 1000);
    return () => clearTimeout(t);
    // The joined key stands for the list.
  }, [key]);
  return fresh;
}

/** A counter that grows each time `value` changes while animation is allowed. */
export function useChangePulse(value: unknown): number {
  const [count, setCount] = useState(0);
  const last = useRef(value);
  useEffect(() => {
    if (Object.is(last.current, value)) return;
    last.current = value;
    if (motionState().animate) setCount((c) => c + 1);
  }, [value]);
  return count;
}
