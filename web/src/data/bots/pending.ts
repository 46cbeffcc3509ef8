// The ids whose deletion waits in the undo queue: the lists hide them.
import { useSyncExternalStore } from "react";
import { pendingUndoIds, subscribeUndo } from "../../lib/undo";

let pendingSnapshot: ReadonlySet<string> = pendingUndoIds();
const pendingNow = () => {
  const next = pendingUndoIds();
  const same = next.size === pendingSnapshot.size && [...next].every((id) => pendingSnapshot.has(id));
  if (!same) pendingSnapshot = next;
  return pendingSnapshot;
};

export function usePendingDeletes(): ReadonlySet<string> {
  return useSyncExternalStore(subscribeUndo, pendingNow, pendingNow);
}
