import { useState } from "react";
import { usePoll } from "../../lib/poll";
import { getHealthSnapshot } from "./api";
import type { HealthSnapshot } from "./types";

export const HEALTH_EVERY_MS = 4000;

/** The latest health snapshot; a failed call keeps the one before. */
export function useHealthSnapshotStore(): HealthSnapshot | null {
  const [snap, setSnap] = useState<HealthSnapshot | null>(null);
  usePoll(
    async (alive) => {
      const s = await getHealthSnapshot();
      if (alive() && s && typeof s === "object") setSnap(s);
    },
    HEALTH_EVERY_MS,
    "after",
  );
  return snap;
}
