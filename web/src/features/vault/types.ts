export type { CredentialMeta, VaultState, VaultStatus } from "../../bridge/records.gen";
