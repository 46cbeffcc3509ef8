import * as gen from "../../bridge/commands.gen";

export type { VaultState, VaultStatus } from "./types";

export const vaultStatus = () => gen.vaultStatus();
export const vaultTouch = () => gen.vaultTouch();
export const vaultLock = () => gen.vaultLock();
export const vaultListCredentials = () => gen.vaultListCredentials();
export const vaultEd25519Generate = () => gen.vaultEd25519Generate();
export const vaultEd25519Pending = () => gen.vaultEd25519Pending();
export const vaultCreate = (password: string) => gen.vaultCreate({ password });
export const vaultUnlock = (password: string) => gen.vaultUnlock({ password });
export const vaultAddCredential = (input: gen.VaultAddCredentialArgs["input"]) => gen.vaultAddCredential({ input });
export const vaultReplaceCredential = (input: gen.VaultReplaceCredentialArgs["input"]) => gen.vaultReplaceCredential({ input });
export const vaultRemoveCredential = (exchangeId: string, label: string) =>
  gen.vaultRemoveCredential({ exchangeId, label });
export const vaultRecheckCredential = (exchangeId: string, label: string) =>
  gen.vaultRecheckCredential({ exchangeId, label });
export const vaultRevealCredential = (exchangeId: string, label: string, password: string) =>
  gen.vaultRevealCredential({ exchangeId, label, password });
export const vaultRenameCredential = (exchangeId: string, label: string, newLabel: string) =>
  gen.vaultRenameCredential({ exchangeId, label, newLabel });
export const vaultChangePassword = (current: string, newPassword: string) =>
  gen.vaultChangePassword({ current, newPassword });
export const vaultSetIdleMinutes = (minutes: number) => gen.vaultSetIdleMinutes({ minutes });
export const vaultReset = (confirmation: string) => gen.vaultReset({ confirmation });
export const vaultActivity = () => gen.vaultActivity({}, () => []);
