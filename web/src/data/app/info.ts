// The application information, read once per run and shared; a failure is
// asked again at the next use.
import { useEffect, useState } from "react";
import { appInfo, type AppInfo } from "../../data/app/api";

let answer: AppInfo | null = null;
let pending: Promise<AppInfo | null> | null = null;

export function loadAppInfo(): Promise<AppInfo | null> {
  if (answer) return Promise.resolve(answer);
  if (!pending)
    pending = appInfo()
      .then((info) => {
        answer = info && typeof info === "object" ? info : null;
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
}
