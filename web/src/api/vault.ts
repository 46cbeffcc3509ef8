import { shellCommand, shellCommandOr } from "../bridge/bridge";

export type VaultState = "absent" | "locked" | "unlocked";

export interface VaultStatus {
  state: VaultState;
  credentialCount: number;
  idleTimeoutMinutes: number;
}

export const vaultStatus = () => shellCommand<VaultStatus>("vault_status");
export const vaultTouch = () => shellCommand<VaultStatus>("vault_touch");
export const vaultLock = () => shellCommand<VaultStatus>("vault_lock");
export const vaultListCredentials = <T = unknown>() => shellCommand<T>("vault_list_credentials");
export const vaultEd25519Generate = <T = unknown>() => shellCommand<T>("vault_ed25519_generate");
export const vaultEd25519Pending = <T = unknown>() => shellCommand<T>("vault_ed25519_pending");
export const vaultCreate = (password: string) => shellCommand<VaultStatus>("vault_create", { password });
export const vaultUnlock = (password: string) => shellCommand<VaultStatus>("vault_unlock", { password });
export const vaultAddCredential = <T = unknown>(input: unknown) => shellCommand<T>("vault_add_credential", { input });
export const vaultReplaceCredential = <T = unknown>(input: unknown) =>
  shellCommand<T>("vault_replace_credential", { input });
export const vaultRemoveCredential = <T = unknown>(exchangeId: string, label: string) =>
  shellCommand<T>("vault_remove_credential", { exchangeId, label });
export const vaultRecheckCredential = <T = unknown>(exchangeId: string, label: string) =>
  shellCommand<T>("vault_recheck_credential", { exchangeId, label });
export const vaultRevealCredential = <T = unknown>(exchangeId: string, label: string, password: string) =>
  shellCommand<T>("vault_reveal_credential", { exchangeId, label, password });
export const vaultRenameCredential = <T = unknown>(exchangeId: string, label: string, newLabel: string) =>
  shellCommand<T>("vault_rename_credential", { exchangeId, label, newLabel });
export const vaultChangePassword = <T = unknown>(current: string, newPassword: string) =>
  shellCommand<T>("vault_change_password", { current, newPassword });
export const vaultSetIdleMinutes = (minutes: number) => shellCommand<VaultStatus>("vault_set_idle_minutes", { minutes });
export const vaultReset = (confirmation: string) => shellCommand<VaultStatus>("vault_reset", { confirmation });
export const vaultActivity = <T = unknown>() => shellCommandOr<T[]>("vault_activity", undefined, () => []);
