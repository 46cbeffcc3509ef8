// The application information, read once per run and shared; a failure is
// asked again at the next use.
import { useEffect, useState } from "react";
import { contextOf, platform, setReportedPlatform } from "../../lib/platform";
import { appInfo, type AppInfo } from "./api";

let answer: AppInfo | null = null;
let pending: Promise<AppInfo | null> | null = null;

export function loadAppInfo(): Promise<AppInfo | null> {
  if (answer) return Promise.resolve(answer);
  if (!pending)
    pending = appInfo()
      .then((info) => {
        answer = info && typeof info === "object" ? info : null;
        const os = answer?.os;
        if (os === "linux" || os === "macos" || os === "windows") setReportedPlatform(os);
        return answer;
      })
      .catch(() => null)
      .finally(() => {
        pending = null;
      });
  return pending;
}

export function useAppInfo(): AppInfo | null {
  const [info, setInfo] = useState<AppInfo | null>(answer);
  useEffect(() => {
    let alive = true;
    void loadAppInfo().then((i) => alive && setInfo(i));
    return () => {
      alive = false;
    };
  }, []);
  return info;
}

/** Tests only. */
export function resetAppInfo(): void {
  answer = null;
  pending = null;
  setReportedPlatform(null);
}

export type Desktop = "macos" | "windows" | "linux";

/**
 * The system the app runs on: as the back end reports it, else as the user
 * agent tells it while the answer is awaited or outside the desktop shell.
 */
export function useDesktop(): Desktop {
  const os = useAppInfo()?.os;
  return os === "linux" || os === "macos" || os === "windows" ? os : platform();
}

/** The text context of a system for catalogue keys with variants ("…_mac", "…_linux"). */
export const desktopContext = (d: Desktop): "mac" | "linux" | undefined => contextOf(d);
