// The briefing's coded explanations: reason codes derived from older English
// texts, the reason line of a leaf, explanation codes and the veto bar.
import { describe, expect, it } from "vitest";
import { barText, deriveReason, explanationCode, explanationText, reasonLine, statusChip } from "../src/features/byt/reasons";
import { inEnglish } from "./harness/page";

inEnglish();

describe("reason codes from older English texts", () => {
  it.each([
    ["listing cancelled", "reaction_listing_cancelled", {}],
    ["  Listing cancelled by the exchange  ", "reaction_listing_cancelled", {}],
    ["too few candles: got 12, need 30", "mervelo_too_few_candles", { got: 12, need: 30 }],
    ["chart read older than 36h (newest 2026-12-30T08:00:00Z)", "chart_read_too_old", { max_age_h: 36, newest: "2026-12-30T08:00:00Z" }],
    ["ghost track version unknown: 7", "ghost_version_unknown", { version: "7" }],
    ["ghost track stale: updated 2026-12-29T10:00:00Z, older than 48 h", "ghost_stale", { updated_at: "2026-12-29T10:00:00Z", max_age_h: 48 }],
    ["farm stale: written 2026-12-30T01:00:00Z, older than 90 min", "farm_stale", { written_at: "2026-12-30T01:00:00Z", max_age_min: 90 }],
    ["news digest failed: timeout", "news_digest_failed", { status: "timeout" }],
    ["channels never read: binance_x, okx_tg ,bybit", "listings_channels_never_read", { channels: ["binance_x", "okx_tg", "bybit"] }],
    ["no candles from mexc", "reaction_no_venue_candles", { exchange: "mexc" }],
    ["symbol PEPE2 unknown on futures", "reaction_symbol_unknown", { symbol: "PEPE2", market: "futures" }],
    ["WIFUSDT traded before the listing", "reaction_traded_before_listing", { symbol: "WIFUSDT" }],
    ["12.5 days running, below the minimum of 30", "farm_rank_days_below_min", { days: 12.5, min_days: 30 }],
    ["too few units: 4", "farm_rank_too_few_units", { units: 4 }],
    ["something the service never said", "unknown", {}],
  ])("%j gives %s", (text, code, args) => {
    expect(deriveReason(text)).toEqual({ code, args });
  });
});

describe("reason line of a leaf", () => {
  it.each([
    [{ status: "ok" }, null],
    [{ status: "unavailable" }, "No data"],
    [{ status: "unavailable", reason_code: "mervelo_too_few_candles", reason_args: { got: 3, need: 30 } }, "Too few candles: 3 of the 30 needed."],
    [{ status: "unavailable", reason_code: "listings_channels_never_read", reason_args: { channels: ["a", "b"] } }, "These channels were never read: a, b."],
    [{ status: "unavailable", reason_code: "farm_rank_data_gap", reason_args: { hours: 1.23456 } }, "A data gap of 1.23 hours."],
    [{ status: "unavailable", reason: "listing cancelled" }, "The listing was cancelled."],
    [{ status: "unavailable", reason: "no idea" }, "The reason is not available in this app version."],
    [{ status: "unavailable", reason_code: "brand_new_code" }, "The reason is not available in this app version."],
  ])("%j", (leaf, want) => {
    expect(reasonLine(leaf)).toBe(want);
  });

  it("marks a withdrawn chart direction as withdrawn whatever its status", () => {
    expect(statusChip({ status: "ok", reason_code: "chart_direction_withdrawn" })).toMatchObject({ status: "withdrawn", tone: "neutral", label: "Withdrawn" });
    expect(statusChip({ status: "measuring" })).toMatchObject({ tone: "waiting", label: "Measuring" });
    expect(statusChip({ status: "weird" })).toMatchObject({ tone: "warning", label: "Unknown" });
  });
});

describe("explanations", () => {
  it.each([
    [null, null, null],
    ["atr14_1d_closed_v1", "ignored", "atr14_1d_closed_v1"],
    [null, "  Templates are listed   in a fixed order, not ranked. ", "fixed_template_order_v1"],
    [null, "Futures DCA/Grid funding is NOT charged in this farm.", "farm_funding_not_charged_v1"],
    [null, "Some new method.", "unknown"],
  ])("%j / %j gives %j", (code, text, want) => {
    expect(explanationCode(code, text)).toBe(want);
  });

  it("fills a known explanation's arguments and falls back for an unknown one", () => {
    expect(explanationText("news_newer_run_failed_v1", null, { time: "09:00" })).toContain("09:00");
    expect(explanationText("made_up_v9", null)).toBe("This explanation is not available in this app version.");
  });
});

describe("veto bar", () => {
  it.each([
    [{ code: "veto_bar_open", graded_n: 12, min_n: 30 }, "Veto bar open: 12 of 30 graded 24h reads."],
    [{ verdict: "Veto bar open: 12 of 30 graded", min_n: 30 }, "Veto bar open: 12 of 30 graded 24h reads."],
    [{ code: "veto_bar_not_met", min_n: 30 }, "Veto bar not met at n=30."],
    [{ code: "veto_bar_not_met", hit_pct: 55.25, min_n: 30 }, "Veto bar not met: 55.3% at n=30 (needed 60% and 5 pp over both baselines)."],
    [{ verdict: "Veto bar not met: 52.5% at n=40 (needed 62.5% and 4 pp over both baselines)" }, "Veto bar not met: 52.5% at n=40 (needed 62.5% and 4 pp over both baselines)."],
    [{ code: "veto_bar_met", hit_pct: 66, min_n: 30, margin_rule_pp: 6.04, margin_persist_pp: null }, "Veto bar met: 66.0% at n=30 (+6.0 pp over the rule, — pp over persistence)."],
    [{ status: "unavailable" }, "Veto bar: evaluation unavailable."],
    [{ status: "strange" }, "This explanation is not available in this app version."],
  ])("%j", (bar, want) => {
    expect(barText(bar)).toBe(want);
  });
});
