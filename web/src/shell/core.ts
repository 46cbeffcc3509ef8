// Command module: loaded on the first command call, then kept.
import { NO_BROWSER_FALLBACK, shellMarker } from "./marker";

export function invoke(name: string, args: Record<string, unknown>): Promise<unknown> {
  const shell = shellMarker();
  if (!shell) return Promise.reject(new Error(NO_BROWSER_FALLBACK));
  try {
    return Promise.resolve(shell.invoke(name, args));
  } catch (err) {
    return Promise.reject(err);
  }
}
