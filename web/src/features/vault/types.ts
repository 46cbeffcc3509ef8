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
