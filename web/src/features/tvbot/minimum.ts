// The smallest order Binance takes for a pair, as the lines the minimum check
// shows under the allow list.
import { tvSymbolMinimum } from "./api";
import type { SymbolMinimum } from "../../bridge/records.gen";

export type { SymbolMinimum } from "../../bridge/records.gen";

const unknownMinimum = (symbol: string): SymbolMinimum => ({ symbol, status: "unavailable", price: null, minQty: null, minNotional: null, minUsdt: null });

/** Asks for the pair's minimum; a failed call counts as no answer for the typed pair. */
export async function fetchSymbolMinimum(typed: string): Promise<SymbolMinimum> {
  const symbol = typed.trim().toUpperCase();
  try {
    const r = await tvSymbolMinimum(symbol);
    return r && typeof r === "object" ? r : unknownMinimum(symbol);
  } catch {
    return unknownMinimum(symbol);
  }
}

export interface MinimumLine {
  key: string;
  params?: Record<string, string | number>;
  tone?: "error";
}

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/** What the check says about an answer, given the bot's max size per alert. */
export function minimumLines(
  r: SymbolMinimum | null,
  maxSizeUsdt: number,
  fmt: { usdt: (v: number) => string; qty: (v: number) => string; price: (v: number) => string },
): MinimumLine[] {
  if (!r) return [{ key: "botsTv.minimum.before" }];
  if (r.status === "invalid") return [{ key: "botsTv.minimum.invalid", tone: "error" }];
  if (r.status !== "ok" || !finite(r.minUsdt)) return [{ key: "botsTv.minimum.unavailable", tone: "error" }];
  const lines: MinimumLine[] = [
    {
      key: "botsTv.minimum.result",
      params: {
        symbol: r.symbol,
        min: fmt.usdt(r.minUsdt),
        qty: finite(r.minQty) ? fmt.qty(r.minQty) : "—",
        price: finite(r.price) ? fmt.price(r.price) : "—",
      },
    },
  ];
  if (finite(maxSizeUsdt) && maxSizeUsdt > 0 && maxSizeUsdt < r.minUsdt - 1e-9)
    lines.push({ key: "botsTv.minimum.aboveMax", params: { symbol: r.symbol, max: fmt.usdt(maxSizeUsdt), min: fmt.usdt(r.minUsdt) }, tone: "error" });
  return lines;
}
