// Event module: loaded on the first subscription, then kept.
import { shellMarker } from "./marker";

export async function listen(event: string, handler: (payload: unknown) => void): Promise<() => void> {
  const shell = shellMarker();
  if (!shell) return () => {};
  const unlisten = await shell.listen(event, handler);
  return typeof unlisten === "function" ? unlisten : () => {};
}
