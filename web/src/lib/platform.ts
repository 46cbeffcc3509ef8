// The system the page runs on: as the back end reports it once that answer
// is in, else as the browser's user-agent text tells it.
export type Platform = "macos" | "windows" | "linux";

let reported: Platform | null = null;

/** The system the back end reports (from the application information); null forgets it. */
export function setReportedPlatform(os: Platform | null): void {
  reported = os;
}

/** The system as the user-agent text tells it: macOS, Linux, else Windows (also with no browser). */
export function userAgentPlatform(): Platform {
  const ua = typeof navigator === "undefined" ? "" : (navigator.userAgent ?? "");
  if (ua.includes("Macintosh") || ua.includes("Mac OS X")) return "macos";
  if (/Linux|X11|CrOS/.test(ua) && !ua.includes("Android")) return "linux";
  return "windows";
}

export function platform(): Platform {
  return reported ?? userAgentPlatform();
}

/** Text context of a system for catalogue keys with variants ("…_mac", "…_linux"); the plain key is Windows's. */
export function contextOf(p: Platform): "mac" | "linux" | undefined {
  return p === "macos" ? "mac" : p === "linux" ? "linux" : undefined;
}

/** Text context for catalogue keys that have a system's variant. */
export function textContext(): "mac" | "linux" | undefined {
  return contextOf(platform());
}
