export type MotionPref = "full" | "reduced" | "off";

const MOTION_KEY = "vorlo-motion";

function readPref(): MotionPref {
  try {
    const v = window.localStorage.getItem(MOTION_KEY);
    return v === "reduced" || v === "off" ? v : "full";
  } catch {
    return "full";
  }
}

function osReduces(): boolean {
  try {
    return window.matchMedia("(prefers-reduced-motion: reduce)").matches;
  } catch {
    return false;
  }
}

export function motionLevel(): MotionPref {
  return osReduces() ? "off" : readPref();
}

/** Writes the effective motion level to the document and keeps it in step with the system setting. */
export function applyMotionLevel(): void {
  const write = () => document.documentElement.setAttribute("data-motion", motionLevel());
  write();
  try {
    window.matchMedia("(prefers-reduced-motion: reduce)").addEventListener("change", write);
  } catch {
    // No media queries: the level written above stays.
  }
}
