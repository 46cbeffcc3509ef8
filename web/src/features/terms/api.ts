import * as gen from "../../bridge/commands.gen";
import type { TermsStatus } from "./types";

export type { TermsStatus } from "./types";

const previewTerms = (): TermsStatus => ({ accepted: true, acceptedVersion: null });

export const termsStatus = () => gen.termsStatus({}, previewTerms);
export const termsAccept = () => gen.termsAccept({}, previewTerms);
