import { useCallback, useMemo, useState } from "react";
import { errorText, rawErrorText } from "../../bridge/errors";
import { t } from "../../i18n";
import { useAlive, usePoll } from "../../lib/poll";
import * as api from "./api";
import { DEFAULT_BOT_STATUS, type BotConfig, type BotDeskStatus, type BotKind } from "./types";

export const BOT_STATUS_EVERY_MS = 3000;

export interface SignalBotsStore {
  status: BotDeskStatus;
  loaded: boolean;
  busy: boolean;
  configure: (config: BotConfig) => Promise<string | null>;
  start: (kind: BotKind) => Promise<string | null>;
  stop: (kind: BotKind) => Promise<string | null>;
  remove: (kinds: BotKind[]) => Promise<{ kind: BotKind; text: string }[]>;
  refresh: () => Promise<void>;
  setLive: (kind: BotKind, enabled: boolean, confirmation: string, atRiskUsdt: number | null) => Promise<string | null>;
  endPilot: (kind: BotKind) => Promise<string | null>;
  closePosition: (signalId: string, kind: BotKind) => Promise<string | null>;
  closeLiveAndPaper: (kind: BotKind) => Promise<string | null>;
}

export function useSignalBotsStore(): SignalBotsStore {
  const [status, setStatus] = useState<BotDeskStatus>(DEFAULT_BOT_STATUS);
  const [loaded, setLoaded] = useState(false);
  const [running, setRunning] = useState(0);
  const alive = useAlive();

  const store = useCallback((s: BotDeskStatus | null | undefined) => {
    if (!alive() || !s || typeof s !== "object") return;
    setStatus({ ...DEFAULT_BOT_STATUS, ...s });
    setLoaded(true);
  }, [alive]);

  usePoll(
    async (isAlive) => {
      const s = await api.botStatus();
      if (isAlive()) store(s);
    },
    BOT_STATUS_EVERY_MS,
    "after",
  );
  const refresh = useCallback(async () => {
    try {
      store(await api.botStatus());
    } catch {
      // Polling tries again.
    }
  }, [store]);

  const busyWhile = useCallback(async <T,>(body: () => Promise<T>): Promise<T> => {
    setRunning((n) => n + 1);
    try {
      return await body();
    } finally {
      setRunning((n) => n - 1);
    }
  }, []);

  const actions = useMemo(() => {
    const fallback = (key: string) => t(key);
    return {
      configure: (config: BotConfig) =>
        busyWhile(async () => {
          try {
            store(await api.botConfigure(config));
            return null;
          } catch (err) {
            return errorText(err, fallback("bots.actionFailed"));
          }
        }),
      start: (kind: BotKind) =>
        busyWhile(async () => {
          try {
            store(await api.botStart(kind));
            return null;
          } catch (err) {
            await refresh();
            return rawErrorText(err, "botUnknown");
          }
        }),
      stop: (kind: BotKind) =>
        busyWhile(async () => {
          try {
            store(await api.botStop(kind));
            return null;
          } catch (err) {
            await refresh();
            return rawErrorText(err, "botUnknown");
          }
        }),
      remove: (kinds: BotKind[]) =>
        busyWhile(async () => {
          const failures: { kind: BotKind; text: string }[] = [];
          for (const kind of kinds) {
            try {
              store(await api.botDelete(kind));
            } catch (err) {
              failures.push({ kind, text: errorText(err, fallback("bots.actionFailed")) });
            }
          }
          return failures;
        }),
      setLive: (kind: BotKind, enabled: boolean, confirmation: string, atRiskUsdt: number | null) =>
        busyWhile(async () => {
          try {
            store(await api.botSetLive(kind, enabled, confirmation, atRiskUsdt));
            return null;
          } catch (err) {
            return errorText(err, fallback("bots.live.failed"));
          }
        }),
      endPilot: async (kind: BotKind) => {
        try {
          store(await api.botEndPilot(kind));
          return null;
        } catch (err) {
          return errorText(err, fallback("bots.live.failed"));
        }
      },
      closePosition: async (signalId: string, kind: BotKind) => {
        try {
          store(await api.botClosePosition(signalId, kind));
          return null;
        } catch (err) {
          await refresh();
          return errorText(err, fallback("positions.closeFailed"));
        }
      },
      closeLiveAndPaper: (kind: BotKind) =>
        busyWhile(async () => {
          try {
            store(await api.botCloseLiveAndPaper(kind));
            return null;
          } catch (err) {
            await refresh();
            return errorText(err, fallback("positions.closeFailed"));
          }
        }),
    };
  }, [busyWhile, refresh, store]);

  return useMemo(() => ({ status, loaded, busy: running > 0, refresh, ...actions }), [status, loaded, running, refresh, actions]);
}
