import { useCallback, useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { errorText } from "../../bridge/errors";
import { t } from "../../i18n";
import { useAlive } from "../../lib/poll";
import { exchangeList, foreignFillAck, foreignFillSetEnabled, foreignFillStatus } from "./api";
import type { ExchangeInfo, ForeignFillView } from "./types";

export interface ExchangeCatalog {
  exchanges: ExchangeInfo[] | null;
  error: string | null;
  retry: () => void;
}

export function useExchangeCatalogStore(): ExchangeCatalog {
  const [exchanges, setExchanges] = useState<ExchangeInfo[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [round, setRound] = useState(0);
  const alive = useAlive();
  useEffect(() => {
    exchangeList()
      .then((list) => {
        if (!alive()) return;
        setExchanges(Array.isArray(list) ? list : []);
        setError(null);
      })
      .catch((err) => alive() && setError(errorText(err, t("common.exchangeListFailed"))));
  }, [round, alive]);
  return useMemo(() => ({ exchanges, error, retry: () => setRound((n) => n + 1) }), [exchanges, error]);
}

export const exchangeName = (catalog: readonly ExchangeInfo[] | null, id: string) => catalog?.find((e) => e.id === id)?.name ?? id;

// One foreign-fill status for the whole page.
export const FOREIGN_FILL_EVERY_MS = 15_000;
let foreignFill: ForeignFillView | null = null;
const ffListeners = new Set<() => void>();
const setForeignFill = (v: ForeignFillView | null) => {
  foreignFill = v;
  for (const l of [...ffListeners]) l();
};
const subscribeFf = (l: () => void) => {
  ffListeners.add(l);
  return () => ffListeners.delete(l);
};
const readFf = () => foreignFill;

/** Reads once; then every 15 s on a fixed timer, only when the first status says this is a live build. */
export function useForeignFillPolling(): void {
  useEffect(() => {
    let stopped = false;
    let timer: ReturnType<typeof setInterval> | null = null;
    const read = () =>
      foreignFillStatus()
        .then((v) => {
          if (!stopped && v) setForeignFill(v);
          return v;
        })
        .catch(() => null);
    void read().then((first) => {
      if (!stopped && first?.liveBuild) timer = setInterval(() => void read(), FOREIGN_FILL_EVERY_MS);
    });
    return () => {
      stopped = true;
      if (timer) clearInterval(timer);
    };
  }, []);
}

/** One read of the state, for a view shown before the workspace's first read answered. */
export function readForeignFillOnce(): Promise<void> {
  return foreignFillStatus().then((v) => {
    if (v) setForeignFill(v);
  });
}

export function useForeignFill(): {
  status: ForeignFillView | null;
  ack: () => Promise<void>;
  setEnabled: (on: boolean) => Promise<void>;
} {
  const status = useSyncExternalStore(subscribeFf, readFf, readFf);
  const ack = useCallback(async () => setForeignFill(await foreignFillAck()), []);
  const setEnabled = useCallback(async (on: boolean) => setForeignFill(await foreignFillSetEnabled(on)), []);
  return { status, ack, setEnabled };
}
