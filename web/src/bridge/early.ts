// Calls the first screen depends on, started while the page boots, so the
// screen can draw with their answers instead of a loading screen first. The
// store that owns a call takes it over: it reads the answer when it has
// come, or waits on the call already under way, never asking twice.

type Answer = { ok: true; value: unknown } | { ok: false; error: unknown };

interface Early {
  call: Promise<unknown>;
  answer?: Answer;
}

const early = new Map<string, Early>();

/** Starts `call` under `key` unless it is already under way. */
export function startEarly(key: string, call: () => Promise<unknown>): void {
  if (early.has(key)) return;
  let p: Promise<unknown>;
  try {
    p = call();
  } catch (err) {
    p = Promise.reject(err);
  }
  const entry: Early = { call: p };
  p.then(
    (value) => (entry.answer = { ok: true, value }),
    (error: unknown) => (entry.answer = { ok: false, error }),
  );
  early.set(key, entry);
}

/** The answer of the early call `key` when it has already come, without taking it. */
export function earlyAnswer<T>(key: string): { ok: true; value: T } | { ok: false; error: unknown } | undefined {
  return early.get(key)?.answer as { ok: true; value: T } | { ok: false; error: unknown } | undefined;
}

/** Takes the early call `key` over: its promise, or null when none was started. */
export function takeEarly<T>(key: string): Promise<T> | null {
  const entry = early.get(key);
  if (!entry) return null;
  early.delete(key);
  return entry.call as Promise<T>;
}

/** Settles, never failing, once the early call `key` has answered (at once when none was started). */
export function earlySettled(key: string): Promise<void> {
  const entry = early.get(key);
  if (!entry) return Promise.resolve();
  return entry.call.then(
    () => undefined,
    () => undefined,
  );
}
