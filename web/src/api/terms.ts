import { shellCommandOr } from "../bridge/bridge";

export interface TermsStatus {
  accepted: boolean;
  acceptedVersion: string | null;
}

const previewTerms = (): TermsStatus => ({ accepted: true, acceptedVersion: null });

export const termsStatus = () => shellCommandOr<TermsStatus>("terms_status", undefined, previewTerms);
export const termsAccept = () => shellCommandOr<TermsStatus>("terms_accept", undefined, previewTerms);
