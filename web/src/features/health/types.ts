export type HealthLevel = "ok" | "warn" | "down" | "unknown";

export interface ExchangeHealth {
  id: string;
  name: string;
  level: HealthLevel;
  latencyMs: number | null;
}

export interface HealthSnapshot {
  exchanges: ExchangeHealth[];
  server: { level: HealthLevel; latencyMs: number | null };
  btc: { trend: string; strength: number; phase: string; price: number; changePct: number; sparkline: number[] };
  vault: "locked" | "unlocked" | "absent";
  generatedAt: number;
}

export interface PingResult {
  ok: boolean;
  latencyMs: number | null;
  detail: string | null;
}

declare module "../../bridge/records" {
  interface RecordTypes {
    HealthSnapshot: HealthSnapshot;
    PingResult: PingResult;
  }
}
