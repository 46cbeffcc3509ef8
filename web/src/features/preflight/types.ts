export type Verdict = "ok" | "warn" | "fail";

export interface Check {
  id: string;
  verdict: Verdict;
  code: string | null;
  value: string | null;
}

export interface Preflight {
  checkedAtMs: number;
  venue: string;
  checks: Check[];
  overall: Verdict;
}

declare module "../../bridge/records" {
  interface RecordTypes {
    Preflight: Preflight;
  }
}
