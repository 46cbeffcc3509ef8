// Trade statistics from closed signal-bot trades, the same on every page.
export const DAY_MS = 86_400_000;

export interface ClosedTrade {
  closedAt: number;
  pnlQuote: number;
  pnlPct: number;
  exitReason: string;
}

export interface TradeStats<T extends ClosedTrade = ClosedTrade> {
  totalTrades: number;
  wins: number;
  losses: number;
  winRate: number | null;
  netPnlQuote: number;
  avgPnlPct: number;
  profitFactor: number | null;
  maxDrawdownQuote: number;
  todayPnlQuote: number;
  avgPnlQuote: number;
  best: T | null;
  worst: T | null;
}

const byTime = <T extends ClosedTrade>(trades: readonly T[]) => [...trades].sort((a, b) => a.closedAt - b.closedAt);

export const utcDayStart = (ms: number) => Math.floor(ms / DAY_MS) * DAY_MS;

export function tradeStats<T extends ClosedTrade>(trades: readonly T[], startOfToday: number): TradeStats<T> {
  const list = byTime(trades);
  let net = 0;
  let today = 0;
  let wins = 0;
  let losses = 0;
  let gains = 0;
  let lossSum = 0;
  let peak = 0;
  let maxDd = 0;
  let pctSum = 0;
  let best: T | null = null;
  let worst: T | null = null;
  for (const t of list) {
    net += t.pnlQuote;
    pctSum += t.pnlPct;
    if (t.closedAt >= startOfToday) today += t.pnlQuote;
    if (t.exitReason === "tp") wins += 1;
    else if (t.exitReason === "sl") losses += 1;
    if (t.pnlQuote >= 0) gains += t.pnlQuote;
    else lossSum += -t.pnlQuote;
    peak = Math.max(peak, net);
    maxDd = Math.max(maxDd, peak - net);
    if (!best || t.pnlQuote > best.pnlQuote) best = t;
    if (!worst || t.pnlQuote < worst.pnlQuote) worst = t;
  }
  const n = list.length;
  return {
    totalTrades: n,
    wins,
    losses,
    winRate: wins + losses === 0 ? null : wins / (wins + losses),
    netPnlQuote: net,
    avgPnlPct: n ? pctSum / n : 0,
    profitFactor: gains > 0 && lossSum > 0 ? gains / lossSum : null,
    maxDrawdownQuote: maxDd,
    todayPnlQuote: today,
    avgPnlQuote: n ? net / n : 0,
    best,
    worst,
  };
}

export function equityCurve(trades: readonly ClosedTrade[]): { ts: number; value: number }[] {
  const list = byTime(trades);
  if (list.length === 0) return [];
  const out = [{ ts: list[0].closedAt, value: 0 }];
  let net = 0;
  for (const t of list) {
    net += t.pnlQuote;
    out.push({ ts: t.closedAt, value: net });
  }
  return out;
}

export function dailyNet(trades: readonly ClosedTrade[]): { day: number; net: number; trades: number }[] {
  if (trades.length === 0) return [];
  const days = new Map<number, { net: number; trades: number }>();
  for (const t of trades) {
    const d = utcDayStart(t.closedAt);
    const e = days.get(d) ?? { net: 0, trades: 0 };
    e.net += t.pnlQuote;
    e.trades += 1;
    days.set(d, e);
  }
  const keys = [...days.keys()];
  const first = Math.min(...keys);
  const last = Math.max(...keys);
  const out: { day: number; net: number; trades: number }[] = [];
  for (let d = first; d <= last; d += DAY_MS) out.push({ day: d, ...(days.get(d) ?? { net: 0, trades: 0 }) });
  return out;
}

export interface TradeGroup<T extends ClosedTrade> {
  key: string;
  trades: T[];
  wins: number;
  losses: number;
  net: number;
  avgPct: number;
}

export function groupTrades<T extends ClosedTrade>(trades: readonly T[], keyOf: (t: T) => string): TradeGroup<T>[] {
  const groups = new Map<string, T[]>();
  for (const t of trades) {
    const k = keyOf(t);
    groups.set(k, [...(groups.get(k) ?? []), t]);
  }
  return [...groups.entries()]
    .map(([key, list]) => ({
      key,
      trades: list,
      wins: list.filter((t) => t.exitReason === "tp").length,
      losses: list.filter((t) => t.exitReason === "sl").length,
      net: list.reduce((s, t) => s + t.pnlQuote, 0),
      avgPct: list.reduce((s, t) => s + t.pnlPct, 0) / list.length,
    }))
    .sort((a, b) => Math.abs(b.net) - Math.abs(a.net) || b.trades.length - a.trades.length);
}

export interface Streaks {
  current: { kind: "gain" | "loss"; count: number } | null;
  longestGain: number;
  longestLoss: number;
}

export function tradeStreaks(trades: readonly ClosedTrade[]): Streaks {
  let current: Streaks["current"] = null;
  let longestGain = 0;
  let longestLoss = 0;
  for (const t of byTime(trades)) {
    const kind = t.pnlQuote > 0 ? "gain" : t.pnlQuote < 0 ? "loss" : null;
    if (kind === null) {
      current = null;
      continue;
    }
    current = current && current.kind === kind ? { kind, count: current.count + 1 } : { kind, count: 1 };
    if (kind === "gain") longestGain = Math.max(longestGain, current.count);
    else longestLoss = Math.max(longestLoss, current.count);
  }
  return { current, longestGain, longestLoss };
}
