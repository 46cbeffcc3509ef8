import { useCallback, useMemo, useState } from "react";
import { errorText, translateErrorCode } from "../../bridge/errors";
import { useAlive, usePoll } from "../../lib/poll";
import * as api from "./api";
import type { RiskViewSnapshot } from "./types";

export const RISKVIEW_EVERY_MS = 60_000;

export interface RiskViewStore {
  snapshot: RiskViewSnapshot | null;
  loading: boolean;
  error: string | null;
  refresh: () => Promise<void>;
}

export function useRiskViewStore(): RiskViewStore {
  const [snapshot, setSnapshot] = useState<RiskViewSnapshot | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const alive = useAlive();
  const load = useCallback(
    async (refresh: boolean, isAlive: () => boolean = alive) => {
      setLoading(true);
      try {
        const s = await api.riskviewGet(refresh);
        if (!isAlive()) return;
        setSnapshot(s);
        setError(null);
      } catch (err) {
        if (isAlive()) setError(errorText(err, translateErrorCode("riskviewFailed")));
      } finally {
        if (isAlive()) setLoading(false);
      }
    },
    [alive],
  );
  usePoll((isAlive) => load(false, isAlive), RISKVIEW_EVERY_MS, "fixed");
  return useMemo(() => ({ snapshot, loading, error, refresh: () => load(true) }), [snapshot, loading, error, load]);
}
