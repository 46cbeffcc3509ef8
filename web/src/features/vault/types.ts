export type VaultState = "absent" | "locked" | "unlocked";

export interface VaultStatus {
  state: VaultState;
  credentialCount: number;
  idleTimeoutMinutes: number;
}

declare module "../../bridge/records" {
  interface RecordTypes {
    VaultStatus: VaultStatus;
  }
}

export interface CredentialMeta {
  exchangeId: string;
  label: string;
  apiKeyHint: string;
  permission: "tradeOnly" | "withdrawEnabled" | "unknown";
  keyType: "hmac" | "ed25519";
  addedAt: number;
  updatedAt?: number;
  hasPassphrase: boolean;
  inUse?: boolean;
  [key: string]: unknown;
}

declare module "../../bridge/records" {
  interface RecordTypes {
    CredentialMeta: CredentialMeta;
  }
}
