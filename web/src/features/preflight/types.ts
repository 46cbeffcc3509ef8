import type { PreflightVerdict } from "../../bridge/records.gen";

export type { Preflight, PreflightCheck as Check } from "../../bridge/records.gen";
export type Verdict = PreflightVerdict;
