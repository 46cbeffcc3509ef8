// The real exchange account read with a vaulted key, one store per venue: the
// dashboard card and the positions page's account panel read the same store.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText, splitCode, translateErrorCode } from "../../bridge/errors";
import { t } from "../../i18n";
import { useAlive } from "../../lib/poll";
import * as api from "./api";
import type { FuturesAccount, FuturesPosition } from "../../bridge/records.gen";

export const ACCOUNT_EVERY_MS = 15_000;
/** Right after an unlock the key may not be readable yet: retried quietly this many times. */
export const NO_KEY_RETRIES = 3;
export const NO_KEY_RETRY_MS = 1000;
/** The account is old, and no close may be sent, when the last read is older than this. */
export const ACCOUNT_OLD_MS = 60_000;

export type AccountPosition = FuturesPosition;
export type ExchangeAccountView = FuturesAccount;

export interface ExchangeAccountStore {
  account: ExchangeAccountView | null;
  error: string | null;
  lastOkAt: number | null;
  loading: boolean;
  /** The symbol being closed, "*" for close all, or null. */
  closing: string | null;
  closeError: string | null;
  closePosition: (symbol: string) => Promise<void>;
  closeAll: () => Promise<void>;
}

export const accountIsOld = (lastOkAt: number | null, now: number) => lastOkAt === null || now - lastOkAt > ACCOUNT_OLD_MS;

const codeOf = (err: unknown) => splitCode(typeof err === "string" ? err : err instanceof Error ? err.message : "").code;

export function useExchangeAccount(venue: string | null, keysLoaded: number): ExchangeAccountStore {
  const alive = useAlive();
  const [account, setAccount] = useState<ExchangeAccountView | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [lastOkAt, setLastOkAt] = useState<number | null>(null);
  const [loading, setLoading] = useState(false);
  const [closing, setClosing] = useState<string | null>(null);
  const [closeError, setCloseError] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const retries = useRef(0);
  const running = useRef<string | null>(null);
  const round = useRef(0);
  const ready = !!venue && keysLoaded > 0;

  const read = useCallback(async () => {
    if (!venue) return;
    const mine = round.current;
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    const current = () => alive() && round.current === mine;
    let next = ACCOUNT_EVERY_MS;
    setLoading(true);
    try {
      const a = await api.exchangeAccount(venue);
      if (!current()) return;
      setAccount(a && typeof a === "object" ? { ...a, positions: Array.isArray(a.positions) ? a.positions : [] } : null);
      setError(null);
      retries.current = 0;
      setLastOkAt(Date.now());
    } catch (err) {
      if (!current()) return;
      if (codeOf(err) === "noVaultedKey" && retries.current < NO_KEY_RETRIES) {
        retries.current += 1;
        next = NO_KEY_RETRY_MS;
      } else setError(errorText(err, translateErrorCode("binanceUnreachable")));
    } finally {
      if (current()) {
        setLoading(false);
        timer.current = setTimeout(() => void read(), next);
      }
    }
  }, [alive, venue]);

  useEffect(() => {
    round.current += 1;
    retries.current = 0;
    setAccount(null);
    setError(null);
    setLastOkAt(null);
    setLoading(!!venue);
    if (ready) void read();
    return () => {
      round.current += 1;
      if (timer.current) clearTimeout(timer.current);
      timer.current = null;
    };
  }, [ready, read, venue]);

  const closeWith = useCallback(
    async (name: string, send: (v: string) => Promise<unknown>) => {
      if (!venue || running.current !== null) return;
      running.current = name;
      setClosing(name);
      setCloseError(null);
      try {
        await send(venue);
      } catch (err) {
        if (alive()) setCloseError(errorText(err, t("positions.closeFailed")));
      } finally {
        running.current = null;
        if (alive()) setClosing(null);
        void read();
      }
    },
    [alive, read, venue],
  );

  const closePosition = useCallback((symbol: string) => closeWith(symbol, (v) => api.exchangeClosePosition(v, symbol, "CLOSE")), [closeWith]);
  const closeAll = useCallback(() => closeWith("*", (v) => api.exchangeCloseAll(v, "CLOSE")), [closeWith]);

  return { account, error, lastOkAt, loading, closing, closeError, closePosition, closeAll };
}
