import { useCallback, useEffect, useMemo, useState } from "react";
import { errorText } from "../../bridge/errors";
import { t } from "../../i18n";
import { useAlive } from "../../lib/poll";
import * as api from "./api";
import type { RiskLevel } from "../../bridge/records.gen";
import type { RiskState } from "./types";

export interface RiskSettingsStore {
  state: RiskState | null;
  busy: boolean;
  error: string | null;
  retry: () => void;
  /** Each setter answers whether the save went through. */
  selectLevel: (level: RiskLevel) => Promise<boolean>;
  setBalance: (balance: number) => Promise<boolean>;
  setCloseOnStop: (close: boolean) => Promise<boolean>;
  setDailyLoss: (pct: number | null) => Promise<boolean>;
  setViewThresholds: (thresholds: RiskState["viewThresholds"]) => Promise<boolean>;
}

export function useRiskSettingsStore(): RiskSettingsStore {
  const [state, setState] = useState<RiskState | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [round, setRound] = useState(0);
  const alive = useAlive();

  useEffect(() => {
    api
      .riskGet()
      .then((s) => alive() && setState(s))
      .catch((err) => alive() && setError(errorText(err, t("risk.loadFailed"))));
  }, [round, alive]);

  const save = useCallback(
    async (call: () => Promise<RiskState>): Promise<boolean> => {
      setError(null);
      setBusy(true);
      try {
        const s = await call();
        if (alive()) setState(s);
        return true;
      } catch (err) {
        if (alive()) setError(errorText(err, t("risk.saveFailed")));
        return false;
      } finally {
        if (alive()) setBusy(false);
      }
    },
    [alive],
  );

  return useMemo(
    () => ({
      state,
      busy,
      error,
      retry: () => setRound((n) => n + 1),
      selectLevel: (level: RiskLevel) => save(() => api.riskSetLevel(level)),
      setBalance: (balance: number) => save(() => api.riskSetBalance(balance)),
      setCloseOnStop: (close: boolean) => save(() => api.riskSetCloseOnStop(close)),
      setDailyLoss: (pct: number | null) => save(() => api.riskSetDailyLoss(pct)),
      setViewThresholds: (th: RiskState["viewThresholds"]) => save(() => api.riskSetViewThresholds(th)),
    }),
    [state, busy, error, save],
  );
}
