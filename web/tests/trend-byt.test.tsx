// The market trend's one cache and its chip, and the before-you-trade page
// against a fake shell: the offline banner, a withheld chart read, listing
// reasons and the source-language rule of news lines.
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BeforeYouTradePage, translationOf } from "../src/features/byt/BeforeYouTradePage";
import { resetTrendCache } from "../src/features/trend/store";
import { TrendChip, TrendFormBanner } from "../src/features/trend/TrendViews";
import { installFakeShell, type FakeShell } from "./fakeShell";
import { inEnglish, quiet, renderTranslated, settler, tearDown } from "./harness/page";

inEnglish(true);

let root: Root | null = null;
let host: HTMLElement | null = null;
let fake: FakeShell | null = null;
afterEach(async () => {
  await tearDown(root, host, fake);
  root = host = fake = null;
  vi.useRealTimers();
});
const settle = settler(5);

const trend = (checkedAtMs: number, change30dPct: number | null = 4.26) => ({
  state: "down",
  sinceMs: 0,
  days: 6,
  close: 90_000,
  sma50: 95_000,
  gapPct: -5.26,
  change30dPct,
  checkedAtMs,
});

async function mount(answers: Record<string, unknown>, node: React.ReactNode) {
  fake = installFakeShell(answers);
  host = document.createElement("div");
  document.body.appendChild(host);
  root = await renderTranslated(host, node);
  await settle(quiet(fake));
}
const trendCalls = () => fake!.calls.filter((c) => c.name === "market_trend").length;

describe("market trend", () => {
  beforeEach(() => resetTrendCache());

  it("hides the chip while the 30-day change is unknown", async () => {
    await mount({ market_trend: trend(Date.now(), null) }, <TrendChip />);
    expect(host!.textContent).toBe("");
  });

  it("asks once for many pieces, reuses a trend 14 minutes old and asks again at 16", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    const start = Date.now();
    vi.setSystemTime(start);
    await mount(
      { market_trend: () => trend(Date.now()) },
      <>
        <TrendChip />
        <TrendChip />
        <TrendFormBanner long short={false} />
        <TrendFormBanner long={false} short={false} />
      </>,
    );
    expect(trendCalls()).toBe(1);
    expect(host!.textContent).toContain("BTC 30 d: +4.3%");
    expect(host!.textContent).toContain("below its 50-day average (-5.26%, 6 days) and this bot opens longs");
    expect(host!.textContent).toContain("BTC's daily close against its 50-day average: -5.26%.");
    await tearDown(root, host, null);
    vi.setSystemTime(start + 14 * 60_000);
    host = document.createElement("div");
    root = await renderTranslated(host, <TrendChip />);
    await settle(quiet(fake!));
    expect(trendCalls()).toBe(1);
    await tearDown(root, host, null);
    vi.setSystemTime(start + 16 * 60_000);
    host = document.createElement("div");
    root = await renderTranslated(host, [<TrendChip key="a" />, <TrendChip key="b" />]);
    await settle(quiet(fake!));
    expect(trendCalls()).toBe(2);
  });
});

const leaf = (status: string, extra: Record<string, unknown> = {}) => ({ status, ...extra });
const payload = {
  schema: "before-you-trade/1",
  schema_minor: 2,
  generated_at: "2026-12-31T08:00:00Z",
  disclosure_code: "byt_disclosure_v1",
  market: {
    btc_regime: leaf("ok", { price: 90_000, change_24h_pct: -1.5, volatility_regime: "high", dominance_kind: "spot_volume_share", btc_dominance_pct: 51.234 }),
    chart_read: leaf("ok", { call: "higher", hit_record_24h: { hit_pct: 60, hits: 12, n: 20, days: 20 } }),
    volatility: { range_24h: leaf("unavailable", { reason_code: "range_high_low_missing" }), atr14_1d: leaf("ok", { atr_usd: 2500, atr_pct: 2.8, bars_used: 14 }) },
    funding: leaf("ok", { rows: [] }),
  },
  presets: { lab: leaf("unavailable", { reason_code: "not_wired" }), ghost: leaf("not_started"), farm: leaf("not_started", { reason_code: "farm_not_started" }), similar_days: leaf("unavailable", { reason_code: "similar_days_not_computed_v1" }) },
  news: leaf("ok", {
    lines: [
      { text: "ETF inflows rise", url: "https://news.example/a", source_name: "Wire", translations: { tr: "ETF girişleri artıyor" } },
      { text: "Yerel haber", source_lang: "tr", url: "https://news.example/b", translations: { tr: "Yerel haber (çeviri)" } },
    ],
    lines_total: 2,
  }),
  listings: leaf("ok", {
    upcoming: [],
    recent: [
      { symbol: "ABC", exchange: "Binance", market: "spot", listing_time: "2026-12-30T10:00:00Z", reaction: { status: "no_data", reason: "listing cancelled" } },
      { symbol: "XYZ", exchange: "OKX", market: "perp", listing_time: "2026-12-30T11:00:00Z", reaction: { status: "no_data", reason: "the moon was full" } },
    ],
  }),
};

describe("before you trade", () => {
  it("shows the offline banner with the HTTP error and lays the blocks out", async () => {
    await mount({ before_you_trade: { payload, fetchedAtMs: Date.now() - 3 * 3600_000, stale: true, error: "bytHttp|503" } }, <BeforeYouTradePage />);
    await settle(() => host!.textContent!.includes("Market today"));
    const text = host!.textContent!;
    expect(text).toContain("Offline copy, received 3 hr ago. The last refresh failed: vorloweb answered with an error (HTTP 503).");
    expect(text).toContain("The read is not shown: its hit record or bar is missing.");
    expect(text).toContain("The 24h high and low are missing.");
    expect(text).toContain("BTC share of spot volume");
    expect(text).toContain("The listing was cancelled.");
    expect(text).toContain("The reason is not available in this app version.");
    expect(text).not.toContain("Coins falling against BTC");
    expect(fake!.calls.find((c) => c.name === "before_you_trade")!.args).toEqual({ refresh: false, lang: "en" });
    const refresh = [...host!.querySelectorAll("button")].find((b) => b.textContent === "Refresh")!;
    await act(async () => refresh.click());
    expect(fake!.calls.filter((c) => c.name === "before_you_trade").at(-1)!.args).toEqual({ refresh: true, lang: "en" });
  });

  it("shows the error state without a view, and the missing-reading line from schema minor 3", async () => {
    await mount(
      {
        before_you_trade: () => {
          throw "bytSchema";
        },
      },
      <BeforeYouTradePage />,
    );
    await settle(() => host!.textContent!.includes("not available"));
    expect(host!.textContent).toContain("Before you trade is not available");
    expect(host!.textContent).toContain("vorloweb sent a version this app does not read. Update the app.");
    fake!.answers.before_you_trade = { payload: { ...payload, schema_minor: 3 }, fetchedAtMs: Date.now(), stale: false, error: null };
    const refresh = [...host!.querySelectorAll("button")].find((b) => b.textContent === "Refresh")!;
    await act(async () => refresh.click());
    await settle(() => host!.textContent!.includes("Market today"));
    expect(host!.textContent).toContain("Unavailable: vorloweb did not send this reading.");
  });

  it("translates a line only when its source language differs from the interface's", () => {
    const [english, turkish] = (payload.news as unknown as { lines: Record<string, unknown>[] }).lines;
    expect(translationOf(english, "tr")).toBe("ETF girişleri artıyor");
    expect(translationOf(turkish, "tr")).toBeNull();
    expect(translationOf(english, "en")).toBeNull();
  });
});
