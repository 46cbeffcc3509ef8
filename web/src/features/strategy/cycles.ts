// Closed DCA and grid cycles told the same way everywhere: the app's
// full-size paper simulation apart from the real result on the exchange.
import { formatClockTime, formatSignedPercent, formatSignedUsdt } from "../../lib/format";
import { utcDayStart } from "../trades/stats";
import type { LiveView, StrategyPnlRow } from "./types";

export type Lookup = (key: string, values?: Record<string, unknown>) => string;

export interface CycleFacts {
  seq: number;
  reason: string | null;
  closedAt: number;
  simNet: number | null;
  simPct: number | null;
}

export type RealResult = { kind: "known"; netUsdt: number | null } | { kind: "pending" } | { kind: "none" };

export const PENDING_WINDOW_MS = 600_000;

export const factsFromPnlRow = (r: StrategyPnlRow): CycleFacts => ({
  seq: r.seq,
  reason: r.exitReason,
  closedAt: r.closedAt,
  simNet: r.pnlQuote,
  simPct: r.pnlPctBudget,
});

export function factsFromLiveCycle(c: LiveView["cycles"][number]): CycleFacts | null {
  if (!c.sim) return null;
  return { seq: c.seq, reason: c.sim.exitReason, closedAt: c.sim.closedAt, simNet: c.sim.netUsdt, simPct: c.sim.pctBudget };
}

/** A cycle-closed note's detail: reason | seq | simulated net | simulated percent. */
export function factsFromNote(note: { detail: string; atMs: number }): CycleFacts | null {
  const parts = note.detail.split("|");
  if (parts.length < 4) return null;
  const seq = Number(parts[1]);
  if (parts[1].trim() === "" || !Number.isFinite(seq)) return null;
  const num = (s: string) => (s.trim() === "" ? null : Number.isFinite(Number(s)) ? Number(s) : null);
  return { seq, reason: parts[0].trim() === "" ? null : parts[0].trim(), closedAt: note.atMs, simNet: num(parts[2]), simPct: num(parts[3]) };
}

const amount = (v: number | null | undefined) => formatSignedUsdt(v ?? Number.NaN);

export function reasonText(t: Lookup, reason: string | null): string | null {
  if (!reason) return null;
  return t(`strategy.exit.${reason}`, { defaultValue: reason });
}

/** The result text of a cycle: paper, or the real result beside the simulation. */
export function resultText(t: Lookup, facts: CycleFacts, real: RealResult | null): string {
  const sim = amount(facts.simNet);
  if (real === null) {
    return facts.simPct === null
      ? t("strategy.closed.paperNoPct", { amount: sim })
      : t("strategy.closed.paper", { amount: sim, pct: formatSignedPercent(facts.simPct) });
  }
  if (real.kind === "known") return t("strategy.closed.live", { amount: amount(real.netUsdt), sim });
  if (real.kind === "pending") return t("strategy.closed.livePending", { sim });
  return t("strategy.closed.liveNone", { sim });
}

export function cycleLine(t: Lookup, facts: CycleFacts, real: RealResult | null): string {
  const result = resultText(t, facts, real);
  const reason = reasonText(t, facts.reason);
  return reason
    ? t("strategy.closed.line", { seq: facts.seq, reason, result })
    : t("strategy.closed.lineNoReason", { seq: facts.seq, result });
}

export function rowMeta(t: Lookup, facts: CycleFacts, now: number): string {
  return t("strategy.closed.rowMeta", { seq: facts.seq, reason: reasonText(t, facts.reason) ?? "—", time: formatClockTime(facts.closedAt, now) });
}

/**
 * The real result of a cycle, for a bot that is live now or whose live view
 * holds the cycle; null (no real result) for other bots.
 */
export function realResultOf(facts: CycleFacts, view: LiveView | null | undefined, liveNow: boolean, now: number): RealResult | null {
  const cycle = view?.cycles.find((c) => c.seq === facts.seq);
  if (!liveNow && !cycle) return null;
  if (cycle) return cycle.closed ? { kind: "known", netUsdt: cycle.netUsdt } : { kind: "pending" };
  return now - facts.closedAt < PENDING_WINDOW_MS ? { kind: "pending" } : { kind: "none" };
}

export function netToShow(facts: CycleFacts, real: RealResult | null): number | null {
  if (real === null) return facts.simNet;
  return real.kind === "known" ? real.netUsdt : null;
}

export interface LatestCycle {
  facts: CycleFacts;
  real: RealResult | null;
}

/** The latest closed cycle of a bot from its live view and, when not live now, the recent P&L list. */
export function latestClosedCycle(botId: string, view: LiveView | null | undefined, liveNow: boolean, recent: readonly StrategyPnlRow[]): LatestCycle | null {
  let fromView: LatestCycle | null = null;
  for (const c of view?.cycles ?? []) {
    const f = factsFromLiveCycle(c);
    if (!f) continue;
    if (!fromView || f.seq > fromView.facts.seq) fromView = { facts: f, real: c.closed ? { kind: "known", netUsdt: c.netUsdt } : { kind: "pending" } };
  }
  let fromList: LatestCycle | null = null;
  if (!liveNow) {
    const seen = new Set((view?.cycles ?? []).map((c) => c.seq));
    for (const r of recent) {
      if (r.botId !== botId || seen.has(r.seq)) continue;
      if (!fromList || r.closedAt > fromList.facts.closedAt) fromList = { facts: factsFromPnlRow(r), real: null };
    }
  }
  if (fromView && fromList) return fromList.facts.closedAt > fromView.facts.closedAt ? fromList : fromView;
  return fromView ?? fromList;
}

export interface DayTally {
  paperCount: number;
  paperNet: number;
  liveCount: number;
  liveNet: number;
  pendingCount: number;
  latest: { botId: string; facts: CycleFacts } | null;
}

/** Today's closed cycles (from 00:00 UTC): paper from the recent list, live and pending from the live views. */
export function dayTally(recent: readonly StrategyPnlRow[], views: readonly LiveView[], liveNow: (botId: string) => boolean, now: number): DayTally {
  const start = utcDayStart(now);
  const tally: DayTally = { paperCount: 0, paperNet: 0, liveCount: 0, liveNet: 0, pendingCount: 0, latest: null };
  const note = (botId: string, facts: CycleFacts) => {
    if (!tally.latest || facts.closedAt > tally.latest.facts.closedAt) tally.latest = { botId, facts };
  };
  const viewOf = new Map(views.map((v) => [v.botId, v]));
  for (const r of recent) {
    if (r.closedAt < start || liveNow(r.botId)) continue;
    if (viewOf.get(r.botId)?.cycles.some((c) => c.seq === r.seq)) continue;
    tally.paperCount += 1;
    tally.paperNet += r.pnlQuote ?? 0;
    note(r.botId, factsFromPnlRow(r));
  }
  for (const v of views) {
    for (const c of v.cycles) {
      const f = factsFromLiveCycle(c);
      if (!f || f.closedAt < start) continue;
      if (c.closed) {
        tally.liveCount += 1;
        tally.liveNet += c.netUsdt ?? 0;
      } else tally.pendingCount += 1;
      note(v.botId, f);
    }
  }
  return tally;
}

export function dayLines(t: Lookup, tally: Pick<DayTally, "paperCount" | "paperNet" | "liveCount" | "liveNet" | "pendingCount">): string[] {
  const out: string[] = [];
  if (tally.paperCount > 0) out.push(t("strategy.closed.todayPaper", { count: tally.paperCount, amount: amount(tally.paperNet) }));
  if (tally.liveCount > 0) out.push(t("strategy.closed.todayLive", { count: tally.liveCount, amount: amount(tally.liveNet) }));
  if (tally.pendingCount > 0) out.push(t("strategy.closed.todayPending", { count: tally.pendingCount }));
  return out;
}
