import { useCallback, useEffect, useMemo, useState } from "react";
import { earlyAnswer, takeEarly } from "../../bridge/early";
import { errorText } from "../../bridge/errors";
import { t } from "../../i18n";
import { membershipLogin, membershipLogout, membershipRefresh, membershipRestore } from "./api";
import type { MembershipView } from "./types";

export interface MembershipStore {
  view: MembershipView;
  initializing: boolean;
  busy: boolean;
  error: string | null;
  signIn: (email: string, password: string) => Promise<void>;
  signOut: () => Promise<void>;
  refresh: () => Promise<void>;
}

/** The key the boot starts the session's restore under. */
export const RESTORE_CALL = "membership_restore";

const SIGNED_OUT: MembershipView = { authenticated: false, email: null, displayName: null, admin: false };

function normalise(v: MembershipView | null | undefined): MembershipView {
  return v && typeof v === "object" ? { ...SIGNED_OUT, ...v, authenticated: v.authenticated === true } : SIGNED_OUT;
}

/** The account session as the page sees it; lives as long as the page. */
export function useMembershipStore(): MembershipStore {
  // Answered while the page booted: the first screen draws with it.
  const [seed] = useState(() => earlyAnswer<MembershipView>(RESTORE_CALL));
  const [view, setView] = useState<MembershipView>(() => (seed?.ok ? normalise(seed.value) : SIGNED_OUT));
  const [initializing, setInitializing] = useState(seed === undefined);
  const [running, setRunning] = useState(0);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    const early = takeEarly<MembershipView>(RESTORE_CALL);
    if (seed !== undefined) return;
    let alive = true;
    (early ?? membershipRestore())
      .then((v) => alive && setView(normalise(v)))
      .catch(() => {})
      .finally(() => alive && setInitializing(false));
    return () => {
      alive = false;
    };
  }, [seed]);

  const run = useCallback(async <T,>(body: () => Promise<T>): Promise<T> => {
    setRunning((n) => n + 1);
    try {
      return await body();
    } finally {
      setRunning((n) => n - 1);
    }
  }, []);

  const signIn = useCallback(
    (email: string, password: string) =>
      run(async () => {
        setError(null);
        try {
          setView(normalise(await membershipLogin(email, password)));
        } catch (err) {
          setError(errorText(err, t("membership.loginFailed")));
          throw err;
        }
      }),
    [run],
  );
  const signOut = useCallback(
    () =>
      run(async () => {
        setView(normalise(await membershipLogout()));
        setError(null);
      }),
    [run],
  );
  const refresh = useCallback(
    () =>
      run(async () => {
        setError(null);
        try {
          setView(normalise(await membershipRefresh()));
        } catch (err) {
          setError(errorText(err, t("membership.refreshFailed")));
          throw err;
        }
      }),
    [run],
  );

  return useMemo(
    () => ({ view, initializing, busy: running > 0, error, signIn, signOut, refresh }),
    [view, initializing, running, error, signIn, signOut, refresh],
  );
}
