export interface TermsStatus {
  accepted: boolean;
  acceptedVersion: string | null;
}

declare module "../../bridge/records" {
  interface RecordTypes {
    TermsStatus: TermsStatus;
  }
}
