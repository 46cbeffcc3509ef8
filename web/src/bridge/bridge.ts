// The page reaches the back end only through named commands and named events.
import { NO_BROWSER_FALLBACK, shellMarker } from "../shell/marker";

export { NO_BROWSER_FALLBACK };

export type CommandArgs = Record<string, unknown>;

type CoreModule = typeof import("../shell/core");
type EventModule = typeof import("../shell/event");

let coreModule: Promise<CoreModule> | null = null;
let eventModule: Promise<EventModule> | null = null;

function loadCore(): Promise<CoreModule> {
  if (!coreModule) {
    coreModule = import("../shell/core");
    // A failed load is not kept, so a later call can try again.
    coreModule.catch(() => {
      coreModule = null;
    });
  }
  return coreModule;
}

function loadEvent(): Promise<EventModule> {
  if (!eventModule) {
    eventModule = import("../shell/event");
    eventModule.catch(() => {
      eventModule = null;
    });
  }
  return eventModule;
}

export function isInShell(): boolean {
  return shellMarker() !== null;
}

export async function invokeCommand<T>(name: string, args?: CommandArgs): Promise<T> {
  const core = await loadCore();
  return (await core.invoke(name, args ?? {})) as T;
}

/**
 * Subscribes to a back-end event. Resolves to the unsubscribe function; after
 * it is called no further payload reaches the handler, even one the shell had
 * already queued.
 */
export async function listenEvent<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
  if (!isInShell()) return () => {};
  const mod = await loadEvent();
  let active = true;
  const unlisten = await mod.listen(event, (payload) => {
    if (active) handler(payload as T);
  });
  return () => {
    if (!active) return;
    active = false;
    unlisten();
  };
}

/** Wrapper body for a command with no browser stand-in. */
export function shellCommand<T>(name: string, args?: CommandArgs): Promise<T> {
  if (!isInShell()) return Promise.reject(new Error(NO_BROWSER_FALLBACK));
  return invokeCommand<T>(name, args);
}

/** Wrapper body for a command that, outside the shell, resolves to a stand-in value. */
export function shellCommandOr<T>(name: string, args: CommandArgs | undefined, outside: () => T): Promise<T> {
  if (!isInShell()) return Promise.resolve(outside());
  return invokeCommand<T>(name, args);
}
