import * as gen from "../../bridge/commands.gen";

export type { VaultState, VaultStatus } from "./types";

export const vaultStatus = () => gen.vaultStatus();
export const vaultTouch = () => gen.vaultTouch();
export const vaultLock = () => gen.vaultLock();
export const vaultListCredentials = <T = unknown>() => gen.vaultListCredentials<T>();
export const vaultEd25519Generate = <T = unknown>() => gen.vaultEd25519Generate<T>();
export const vaultEd25519Pending = <T = unknown>() => gen.vaultEd25519Pending<T>();
export const vaultCreate = (password: string) => gen.vaultCreate({ password });
export const vaultUnlock = (password: string) => gen.vaultUnlock({ password });
export const vaultAddCredential = <T = unknown>(input: unknown) => gen.vaultAddCredential<T>({ input });
export const vaultReplaceCredential = <T = unknown>(input: unknown) => gen.vaultReplaceCredential<T>({ input });
export const vaultRemoveCredential = <T = unknown>(exchangeId: string, label: string) =>
  gen.vaultRemoveCredential<T>({ exchangeId, label });
export const vaultRecheckCredential = <T = unknown>(exchangeId: string, label: string) =>
  gen.vaultRecheckCredential<T>({ exchangeId, label });
export const vaultRevealCredential = <T = unknown>(exchangeId: string, label: string, password: string) =>
  gen.vaultRevealCredential<T>({ exchangeId, label, password });
export const vaultRenameCredential = <T = unknown>(exchangeId: string, label: string, newLabel: string) =>
  gen.vaultRenameCredential<T>({ exchangeId, label, newLabel });
export const vaultChangePassword = <T = unknown>(current: string, newPassword: string) =>
  gen.vaultChangePassword<T>({ current, newPassword });
export const vaultSetIdleMinutes = (minutes: number) => gen.vaultSetIdleMinutes({ minutes });
export const vaultReset = (confirmation: string) => gen.vaultReset({ confirmation });
export const vaultActivity = <T = unknown>() => gen.vaultActivity<T[]>({}, () => []);
