// BTC's daily trend, one cache for the whole page: a trend younger than 15
// minutes is reused, otherwise one request is shared by every caller.
import { useEffect, useState } from "react";
import { marketTrend } from "../../bridge/commands.gen";
import { errorText } from "../../bridge/errors";
import { t } from "../../i18n";
import { usePoll } from "../../lib/poll";
import type { MarketTrend } from "./types";

export const TREND_FRESH_MS = 900_000;

let cached: MarketTrend | null = null;
let pending: Promise<MarketTrend> | null = null;

/** The cached trend when fresh, else the one shared request's answer. */
export function loadTrend(now: number = Date.now()): Promise<MarketTrend> {
  if (cached && now - cached.checkedAtMs < TREND_FRESH_MS) return Promise.resolve(cached);
  if (!pending) {
    pending = marketTrend()
      .then((trend) => {
        cached = trend;
        return trend;
      })
      .finally(() => {
        pending = null;
      });
  }
  return pending;
}

export function cachedTrend(): MarketTrend | null {
  return cached;
}

/** Tests: forget the cache. */
export function resetTrendCache(): void {
  cached = null;
  pending = null;
}

/** The trend (starting from the cache), asked on mount and every 15 minutes; a failure keeps the last trend. */
export function useMarketTrend(): { trend: MarketTrend | null; error: string | null } {
  const [trend, setTrend] = useState<MarketTrend | null>(cached);
  const [error, setError] = useState<string | null>(null);
  usePoll(
    (alive) =>
      loadTrend().then(
        (next) => {
          if (!alive()) return;
          setTrend(next);
          setError(null);
        },
        (err) => {
          if (alive()) setError(errorText(err, t("errors.trendUnavailable")));
        },
      ),
    TREND_FRESH_MS,
    "after",
  );
  useEffect(() => {
    if (cached && cached !== trend) setTrend(cached);
  }, [trend]);
  return { trend, error };
}
