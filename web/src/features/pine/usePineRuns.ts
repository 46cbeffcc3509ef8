// The saved bot's runs: its status every 5 s after each answer, its results
// every 30 s and at once on each "pine:result" event.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../../bridge/errors";
import { useEvent } from "../../bridge/useEvent";
import { t } from "../../i18n";
import { useAlive } from "../../lib/poll";
import { pineResults, pineStatus } from "./api";
import type { PineResult as PineResultRow, PineStatus as PineStatusView } from "../../bridge/records.gen";

export const STATUS_EVERY_MS = 5000;
export const RESULTS_EVERY_MS = 30_000;

export type {
  FiredTrigger,
  PineResult as PineResultRow,
  PineStatus as PineStatusView,
  PineSymbolStatus as PinePairStatus,
} from "../../bridge/records.gen";

export function usePineRuns(saved: boolean) {
  const alive = useAlive();
  const [status, setStatus] = useState<PineStatusView | null>(null);
  const [results, setResults] = useState<PineResultRow[] | null>(null);
  const [resultsError, setResultsError] = useState<string | null>(null);
  const statusTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const resultsTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const on = useRef(saved);
  on.current = saved;

  const readStatus = useCallback(async () => {
    if (statusTimer.current) clearTimeout(statusTimer.current);
    try {
      const s = await pineStatus();
      if (alive() && on.current && s && typeof s === "object") setStatus({ ...s, symbols: Array.isArray(s.symbols) ? s.symbols : [] });
    } catch {
      // The next read tries again.
    }
    if (alive() && on.current) statusTimer.current = setTimeout(() => void readStatus(), STATUS_EVERY_MS);
  }, [alive]);

  const readResults = useCallback(async () => {
    if (resultsTimer.current) clearTimeout(resultsTimer.current);
    resultsTimer.current = null;
    try {
      const r = await pineResults(100);
      if (alive() && on.current) {
        setResults(Array.isArray(r) ? r : []);
        setResultsError(null);
      }
    } catch (err) {
      if (alive() && on.current) setResultsError(errorText(err, t("botsPine.results.failed")));
    }
    if (alive() && on.current) resultsTimer.current = setTimeout(() => void readResults(), RESULTS_EVERY_MS);
  }, [alive]);

  useEffect(() => {
    if (!saved) {
      setStatus(null);
      setResults(null);
      return;
    }
    void readStatus();
    void readResults();
    return () => {
      if (statusTimer.current) clearTimeout(statusTimer.current);
      if (resultsTimer.current) clearTimeout(resultsTimer.current);
    };
  }, [saved, readStatus, readResults]);

  useEvent("pine:result", () => {
    if (on.current) void readResults();
  });

  return { status, results, resultsError };
}
