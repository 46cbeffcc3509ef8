export type Platform = "macos" | "windows";

export function platform(): Platform {
  const ua = typeof navigator === "undefined" ? "" : (navigator.userAgent ?? "");
  return ua.includes("Macintosh") || ua.includes("Mac OS X") ? "macos" : "windows";
}

/** Text context for catalogue keys that have a macOS variant ("…_mac"). */
export function textContext(): "mac" | undefined {
  return platform() === "macos" ? "mac" : undefined;
}
