import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { earlyAnswer, takeEarly } from "../../bridge/early";
import { errorText } from "../../bridge/errors";
import { useEvent } from "../../bridge/useEvent";
import { t } from "../../i18n";
import * as api from "./api";
import type { AddCredentialInput } from "../../bridge/records.gen";
import type { CredentialMeta, VaultStatus } from "./types";

/** The key the boot starts the vault's status under. */
export const STATUS_CALL = "vault_status";

export const DEFAULT_VAULT_STATUS: VaultStatus = { state: "absent", credentialCount: 0, idleTimeoutMinutes: 0 };

export interface VaultStore {
  status: VaultStatus;
  credentials: CredentialMeta[];
  keysLoaded: number;
  initializing: boolean;
  busy: boolean;
  error: string | null;
  create: (password: string) => Promise<void>;
  unlock: (password: string) => Promise<void>;
  lock: () => Promise<void>;
  addKey: (input: AddCredentialInput) => Promise<void>;
  removeKey: (exchangeId: string, label: string) => Promise<void>;
  renewKey: (input: AddCredentialInput) => Promise<void>;
  renameKey: (exchangeId: string, label: string, newLabel: string) => Promise<void>;
  recheckKey: (exchangeId: string, label: string) => Promise<void>;
  changePassword: (current: string, next: string) => Promise<void>;
  setIdleMinutes: (minutes: number) => Promise<void>;
  reset: () => Promise<void>;
}

const list = (v: unknown): CredentialMeta[] => (Array.isArray(v) ? (v as CredentialMeta[]) : []);

/** The vault and its keys; lives as long as the page. */
export function useVaultStore(): VaultStore {
  // Answered while the page booted: the first screen draws with it. An
  // unlocked vault still loads its keys first.
  const [seed] = useState(() => {
    const a = earlyAnswer<VaultStatus>(STATUS_CALL);
    return a && !(a.ok && a.value?.state === "unlocked") ? a : undefined;
  });
  const [status, setStatus] = useState<VaultStatus>(() => (seed?.ok ? seed.value : DEFAULT_VAULT_STATUS));
  const [credentials, setCredentials] = useState<CredentialMeta[]>([]);
  const [keysLoaded, setKeysLoaded] = useState(0);
  const [initializing, setInitializing] = useState(seed === undefined);
  const [running, setRunning] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const alive = useRef(true);

  const loadKeys = useCallback(async () => {
    let keys: CredentialMeta[] = [];
    try {
      keys = list(await api.vaultListCredentials());
    } catch {
      // An empty list; the vault screens say what failed.
    }
    if (!alive.current) return;
    setCredentials(keys);
    setKeysLoaded((n) => n + 1);
  }, []);

  useEffect(() => {
    alive.current = true;
    const early = takeEarly<VaultStatus>(STATUS_CALL);
    if (seed !== undefined)
      return () => {
        alive.current = false;
      };
    (async () => {
      try {
        const s = await (early ?? api.vaultStatus());
        if (!alive.current) return;
        setStatus(s);
        if (s.state === "unlocked") await loadKeys();
      } catch {
        // Treated as no vault yet.
      } finally {
        if (alive.current) setInitializing(false);
      }
    })();
    return () => {
      alive.current = false;
    };
  }, [loadKeys, seed]);

  useEvent<VaultStatus>("vault:auto-locked", (payload) => {
    setCredentials([]);
    if (payload && typeof payload === "object") setStatus(payload);
    else setStatus((s) => ({ ...s, state: "locked" }));
  });

  const action = useCallback(async (body: () => Promise<void>) => {
    setError(null);
    setRunning((n) => n + 1);
    try {
      await body();
    } catch (err) {
      if (alive.current) setError(errorText(err, t("vault.error")));
      try {
        const s = await api.vaultStatus();
        if (alive.current) {
          setStatus(s);
          if (s.state !== "unlocked") setCredentials([]);
        }
      } catch {
        // The earlier status stays.
      }
      throw err;
    } finally {
      if (alive.current) setRunning((n) => n - 1);
    }
  }, []);

  const openWith = useCallback(
    (call: () => Promise<VaultStatus>) =>
      action(async () => {
        const s = await call();
        const keys = list(await api.vaultListCredentials());
        setCredentials(keys);
        setStatus(s);
        setKeysLoaded((n) => n + 1);
      }),
    [action],
  );

  const value: Omit<VaultStore, "status" | "credentials" | "keysLoaded" | "initializing" | "busy" | "error"> = useMemo(
    () => ({
      create: (password: string) => openWith(() => api.vaultCreate(password)),
      unlock: (password: string) => openWith(() => api.vaultUnlock(password)),
      lock: () =>
        action(async () => {
          setStatus(await api.vaultLock());
          setCredentials([]);
        }),
      addKey: (input: AddCredentialInput) => action(async () => setCredentials(list(await api.vaultAddCredential(input)))),
      removeKey: (exchangeId: string, label: string) =>
        action(async () => setCredentials(list(await api.vaultRemoveCredential(exchangeId, label)))),
      renewKey: (input: AddCredentialInput) => action(async () => setCredentials(list(await api.vaultReplaceCredential(input)))),
      renameKey: (exchangeId: string, label: string, newLabel: string) =>
        action(async () => setCredentials(list(await api.vaultRenameCredential(exchangeId, label, newLabel)))),
      recheckKey: (exchangeId: string, label: string) =>
        action(async () => {
          try {
            setCredentials(list(await api.vaultRecheckCredential(exchangeId, label)));
          } catch (err) {
            try {
              setCredentials(list(await api.vaultListCredentials()));
            } catch {
              // The list stays as it was.
            }
            throw err;
          }
        }),
      changePassword: (current: string, next: string) =>
        action(async () => setStatus(await api.vaultChangePassword(current, next))),
      setIdleMinutes: (minutes: number) => action(async () => setStatus(await api.vaultSetIdleMinutes(minutes))),
      reset: () =>
        action(async () => {
          const s = await api.vaultReset("RESET");
          setCredentials([]);
          setStatus(s);
        }),
    }),
    [action, openWith],
  );

  return useMemo(
    () => ({ status, credentials, keysLoaded, initializing, busy: running > 0, error, ...value }),
    [status, credentials, keysLoaded, initializing, running, error, value],
  );
}
