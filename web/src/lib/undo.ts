// The undo queue: a destructive action waits 12 s, during which the page
// hides the thing and the user can take it back. Module-level for the life of
// the page; a reload drops what is queued without committing it.
export const UNDO_DELAY_MS = 12_000;

export interface UndoEntry {
  id: string;
  name: string;
  /** Performs the action: an error text (or a throw) means it failed. */
  commit: () => Promise<string | null | undefined | void> | string | null | undefined | void;
  /** Puts things back; runs at most once per scheduling. */
  restore?: () => unknown;
  at: number;
  inFlight: boolean;
  failed: string | null;
}

export type UndoRequest = Pick<UndoEntry, "id" | "name" | "commit" | "restore">;

let entries: UndoEntry[] = [];
const timers = new Map<string, ReturnType<typeof setTimeout>>();
const restored = new Set<string>();
const listeners = new Set<() => void>();

function publish(next: UndoEntry[]): void {
  entries = next;
  for (const l of [...listeners]) l();
}

function find(id: string): UndoEntry | undefined {
  return entries.find((e) => e.id === id);
}

function update(id: string, patch: Partial<UndoEntry>): void {
  publish(entries.map((e) => (e.id === id ? { ...e, ...patch } : e)));
}

function dropTimer(id: string): void {
  const t = timers.get(id);
  if (t !== undefined) clearTimeout(t);
  timers.delete(id);
}

function runRestore(entry: UndoEntry): void {
  if (restored.has(entry.id)) return;
  restored.add(entry.id);
  try {
    const r = entry.restore?.();
    if (r instanceof Promise) r.catch(() => {});
  } catch {
    // A failed restore is not the user's problem to see here.
  }
}

export function scheduleUndo(req: UndoRequest, now = Date.now()): void {
  if (find(req.id)?.inFlight) return;
  dropTimer(req.id);
  restored.delete(req.id);
  const entry: UndoEntry = { ...req, at: now + UNDO_DELAY_MS, inFlight: false, failed: null };
  const i = entries.findIndex((e) => e.id === req.id);
  publish(i >= 0 ? entries.map((e, k) => (k === i ? entry : e)) : [...entries, entry]);
  timers.set(
    req.id,
    setTimeout(() => void commitUndo(req.id), UNDO_DELAY_MS),
  );
}

function asText(err: unknown): string {
  const text = typeof err === "string" ? err : err instanceof Error ? err.message : String(err ?? "");
  return text || "?";
}

export async function commitUndo(id: string): Promise<void> {
  dropTimer(id);
  const entry = find(id);
  if (!entry || entry.failed !== null || entry.inFlight) return;
  update(id, { inFlight: true });
  let failure: string | null = null;
  try {
    const r = await entry.commit();
    if (typeof r === "string" && r) failure = r;
  } catch (err) {
    failure = asText(err);
  }
  if (failure === null) {
    publish(entries.filter((e) => e.id !== id));
    return;
  }
  const current = find(id);
  const failed = { ...(current ?? entry), inFlight: false, failed: failure };
  publish(current ? entries.map((e) => (e.id === id ? failed : e)) : [...entries, failed]);
  runRestore(entry);
}

export function undo(id: string): void {
  const entry = find(id);
  if (!entry || entry.inFlight || entry.failed !== null) return;
  dropTimer(id);
  publish(entries.filter((e) => e.id !== id));
  runRestore(entry);
}

export function dismissUndo(id: string): void {
  const entry = find(id);
  if (!entry || entry.inFlight) return;
  publish(entries.filter((e) => e.id !== id));
}

/** Before quitting: every waiting action is committed now. */
export async function commitAllUndo(): Promise<void> {
  const waiting = entries.filter((e) => e.failed === null && !e.inFlight).map((e) => e.id);
  await Promise.all(waiting.map((id) => commitUndo(id)));
}

export function undoEntries(): readonly UndoEntry[] {
  return entries;
}

/** Ids whose things the pages hide: queued, in flight, not failed. */
export function pendingUndoIds(): ReadonlySet<string> {
  return new Set(entries.filter((e) => e.failed === null).map((e) => e.id));
}

export function subscribeUndo(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Tests only: a fresh queue. */
export function resetUndoQueue(): void {
  for (const id of [...timers.keys()]) dropTimer(id);
  restored.clear();
  publish([]);
}
