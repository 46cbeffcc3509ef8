export type { TermsStatus } from "../../bridge/records.gen";
