// The briefing's coded explanations: reason codes of its leaves (given, or
// derived from the English texts of older payloads), explanation codes of
// methods, rules and disclosures, and the chart read's veto bar. Pure.
import { catalogueKey } from "../../bridge/errors";
import { t } from "../../i18n";
import { DASH, formatClockTime, formatNumber, formatPercent, formatSigned } from "../../lib/format";

export type Rec = Record<string, unknown>;
export const isRec = (v: unknown): v is Rec => typeof v === "object" && v !== null && !Array.isArray(v);
export const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
export const str = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);
export const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
export const rec = (v: unknown): Rec => (isRec(v) ? v : {});
/** A count for a counted text: a number (or a number's text) as it stands, else NaN, which the text shows as "—". */
export const countOf = (v: unknown): number => (typeof v === "string" && /^\d+(\.\d+)?$/.test(v.trim()) ? Number(v) : (num(v) ?? NaN));

export const REASON_CODES = [
  "not_wired", "store_unavailable", "macro_warming_up", "macro_stale", "range_high_low_missing", "mervelo_not_configured",
  "mervelo_candles_unavailable", "mervelo_too_few_candles", "funding_unavailable", "funding_stale", "funding_no_rows", "funding_partial",
  "chart_no_successful_read", "chart_read_too_old", "chart_direction_withdrawn", "ghost_path_not_configured", "ghost_file_not_found",
  "ghost_file_unreadable", "ghost_invalid_json", "ghost_version_unknown", "ghost_no_updated_at", "ghost_stale", "ghost_no_templates",
  "ghost_younger_than_min", "farm_not_started", "farm_unreadable", "farm_invalid_json", "farm_schema_unknown", "farm_no_generated_at",
  "farm_stale", "farm_gate_not_passed", "similar_days_not_computed_v1", "news_collector_off", "news_no_digest", "news_digest_failed",
  "news_digest_old", "news_no_showable_line", "impact_job_off", "impact_not_run", "impact_stale", "impact_no_line_to_match",
  "impact_price_wrap_not_measured", "impact_type_not_in_summary", "impact_no_horizon", "impact_excluded", "listings_collector_off",
  "listings_no_channel_read", "listings_channels_never_read", "listings_channel_failed", "reaction_listing_cancelled",
  "reaction_no_venue_candles", "reaction_tokenized_spot", "reaction_no_usd_pair", "reaction_market_no_klines", "reaction_no_listing_time",
  "reaction_mervelo_not_set", "reaction_symbol_unknown", "reaction_traded_before_listing", "reaction_no_candle_15m", "reaction_no_candle_yet",
  "reaction_mervelo_error", "reaction_candles_missing", "reaction_some_horizons_missing", "reaction_other", "farm_rank_days_below_min",
  "farm_rank_data_gap", "farm_rank_engine_check_pending", "farm_rank_mixed_engines", "farm_rank_too_few_units", "farm_rank_other",
] as const;

export const EXPLANATION_CODES = [
  "fixed_template_order_v1", "partial_month_open_v1", "btcd_shield_48h_v1", "ema9_21_48h_v1", "atr14_1h_over_1_5pct_v1", "atr14_1d_closed_v1",
  "ghost_botsim_forward_v1", "farm_paper_simulated_v1", "farm_funding_settled_v1", "farm_funding_not_charged_v1", "news_third_party_v1",
  "news_impact_v1", "listings_v1", "listing_reaction_1m_v1", "chart_info_only_bar_not_met", "chart_bar_met", "chart_info_only_bar_open",
  "news_machine_translated_v1", "news_newer_run_failed_v1", "rs96_falling_knife_v1", "rs96_falling_knife_v2",
] as const;

const N = String.raw`(\d+(?:\.\d+)?)`;
type Pattern = [RegExp, string, string[]?];
const nums = new Set(["got", "need", "max_age_h", "min_days", "max_age_min", "days", "hours", "units"]);

// The web service's older English reasons, first match wins.
const PATTERNS: Pattern[] = [
  [/^not wired( yet)?\.?$/i, "not_wired"],
  [/^store (is )?unavailable/i, "store_unavailable"],
  [/^macro (data )?(is )?warming up/i, "macro_warming_up"],
  [/^macro (data )?(is )?stale/i, "macro_stale"],
  [/^24h (range )?high\/low (is )?missing/i, "range_high_low_missing"],
  [/^mervelo (is )?not configured/i, "mervelo_not_configured"],
  [/^mervelo candles (are )?unavailable/i, "mervelo_candles_unavailable"],
  [new RegExp(String.raw`^too few (?:daily )?candles: got ${N}, need ${N}`, "i"), "mervelo_too_few_candles", ["got", "need"]],
  [/^funding (is )?unavailable/i, "funding_unavailable"],
  [/^funding (data )?(is )?stale/i, "funding_stale"],
  [/^no funding rows/i, "funding_no_rows"],
  [/^funding (is )?partial/i, "funding_partial"],
  [/^no successful chart read/i, "chart_no_successful_read"],
  [new RegExp(String.raw`^chart read older than ${N} ?h \(newest (.+)\)`, "i"), "chart_read_too_old", ["max_age_h", "newest"]],
  [/^chart direction withdrawn/i, "chart_direction_withdrawn"],
  [/^ghost (track )?path (is )?not configured/i, "ghost_path_not_configured"],
  [/^ghost (track )?file not found/i, "ghost_file_not_found"],
  [/^ghost (track )?file (is )?unreadable/i, "ghost_file_unreadable"],
  [/^ghost (track )?file is not valid JSON/i, "ghost_invalid_json"],
  [/^ghost (track )?version unknown: (.+)$/i, "ghost_version_unknown", ["", "version"]],
  [/^ghost (track )?file has no updated_at/i, "ghost_no_updated_at"],
  [new RegExp(String.raw`^ghost track stale: updated (.+?),? older than ${N} ?h`, "i"), "ghost_stale", ["updated_at", "max_age_h"]],
  [/^ghost track has no templates/i, "ghost_no_templates"],
  [new RegExp(String.raw`^ghost track younger than ${N} days`, "i"), "ghost_younger_than_min", ["min_days"]],
  [/^(bot )?farm (has )?not started/i, "farm_not_started"],
  [/^farm file (is )?unreadable/i, "farm_unreadable"],
  [/^farm file is not valid JSON/i, "farm_invalid_json"],
  [/^farm schema unknown: (.+)$/i, "farm_schema_unknown", ["schema"]],
  [/^farm file has no generated_at/i, "farm_no_generated_at"],
  [new RegExp(String.raw`^farm (file )?stale: written (.+?),? older than ${N} ?min`, "i"), "farm_stale", ["", "written_at", "max_age_min"]],
  [/^farm gate not passed/i, "farm_gate_not_passed"],
  [/^similar days (are )?not computed/i, "similar_days_not_computed_v1"],
  [/^news collector (is )?off/i, "news_collector_off"],
  [/^no news digest/i, "news_no_digest"],
  [/^news digest failed(?::\s*|\s+\(status\s+)([\w-]+)\)?/i, "news_digest_failed", ["status"]],
  [new RegExp(String.raw`^news digest (is )?older than ${N} ?h`, "i"), "news_digest_old", ["", "max_age_h"]],
  [/^no showable news line/i, "news_no_showable_line"],
  [/^impact job (is )?off/i, "impact_job_off"],
  [/^impact (job )?(has )?not run/i, "impact_not_run"],
  [new RegExp(String.raw`^impact (summary )?(is )?older than ${N} ?h`, "i"), "impact_stale", ["", "", "max_age_h"]],
  [/^no (news )?line to match/i, "impact_no_line_to_match"],
  [/^price wrap not measured/i, "impact_price_wrap_not_measured"],
  [/^type not in (the )?summary/i, "impact_type_not_in_summary"],
  [/^no (24h )?horizon/i, "impact_no_horizon"],
  [/^excluded( from the summary)?/i, "impact_excluded"],
  [/^listings collector (is )?off/i, "listings_collector_off"],
  [/^no (listing )?channel (was )?read/i, "listings_no_channel_read"],
  [/^channels never read: (.+)$/i, "listings_channels_never_read", ["channels"]],
  [/^(a )?listing channel failed/i, "listings_channel_failed"],
  [/^listing cancelled/i, "reaction_listing_cancelled"],
  [/^no candles (?:from|on) (\S+?)\.?$/i, "reaction_no_venue_candles", ["exchange"]],
  [/^tokeni[sz]ed spot/i, "reaction_tokenized_spot"],
  [/^no USDT? pair/i, "reaction_no_usd_pair"],
  [/^(\S+) market has no klines/i, "reaction_market_no_klines", ["market"]],
  [/^no listing time/i, "reaction_no_listing_time"],
  [/^mervelo (is )?not set/i, "reaction_mervelo_not_set"],
  [/^symbol (\S+) (?:is )?unknown on (\S+?)\.?$/i, "reaction_symbol_unknown", ["symbol", "market"]],
  [/^(\S+) traded before (?:the )?listing/i, "reaction_traded_before_listing", ["symbol"]],
  [/^no candle within 15 ?m/i, "reaction_no_candle_15m"],
  [/^no candle yet/i, "reaction_no_candle_yet"],
  [/^mervelo error/i, "reaction_mervelo_error"],
  [/^candles (are )?missing/i, "reaction_candles_missing"],
  [/^some horizons (are )?missing/i, "reaction_some_horizons_missing"],
  [new RegExp(String.raw`^${N} days? running, below (?:the )?minimum (?:of )?${N}`, "i"), "farm_rank_days_below_min", ["days", "min_days"]],
  [new RegExp(String.raw`^data gap of ${N} ?h`, "i"), "farm_rank_data_gap", ["hours"]],
  [/^engine check pending/i, "farm_rank_engine_check_pending"],
  [/^mixed engines/i, "farm_rank_mixed_engines"],
  [new RegExp(String.raw`^too few units: ${N}`, "i"), "farm_rank_too_few_units", ["units"]],
];

export interface Reason {
  code: string;
  args: Rec;
}

/** The code (and arguments) of an older English reason; "unknown" when no pattern matches. */
export function deriveReason(text: string): Reason {
  const trimmed = text.trim();
  for (const [re, code, names = []] of PATTERNS) {
    const m = re.exec(trimmed);
    if (!m) continue;
    const args: Rec = {};
    names.forEach((name, i) => {
      if (!name) return;
      const raw = m[i + 1];
      if (raw === undefined) return;
      if (name === "channels") args[name] = raw.split(",").map((s) => s.trim()).filter(Boolean);
      else args[name] = nums.has(name) ? Number(raw) : raw;
    });
    return { code, args };
  }
  return { code: "unknown", args: {} };
}

const ISO_START = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}/;

/** Arguments as the texts show them: lists joined, numbers to 2 decimals at most, date-times as clock times. */
export function formatArgs(args: Rec, now: number = Date.now()): Record<string, string> {
  const out: Record<string, string> = {};
  const one = (v: unknown): string => {
    if (Array.isArray(v)) return v.map(one).join(", ");
    if (typeof v === "number") return formatNumber(v, { maximumFractionDigits: 2 });
    if (typeof v === "string" && ISO_START.test(v)) return formatClockTime(new Date(v), now);
    if (v === null || v === undefined) return DASH;
    return String(v);
  };
  for (const [k, v] of Object.entries(args)) out[k] = one(v);
  return out;
}

/** A leaf's reason: its code, else the code derived from its English text, else none. */
export function reasonOf(leaf: Rec): Reason | null {
  const code = str(leaf.reason_code);
  if (code) return { code, args: rec(leaf.reason_args) };
  const text = str(leaf.reason);
  return text ? deriveReason(text) : null;
}

// The argument each counted text agrees with.
const COUNTED: Record<string, string> = {
  chart_read_too_old: "max_age_h",
  ghost_stale: "max_age_h",
  news_digest_old: "max_age_h",
  impact_stale: "max_age_h",
  ghost_younger_than_min: "min_days",
  farm_stale: "max_age_min",
  farm_rank_days_below_min: "days",
  farm_rank_data_gap: "hours",
  partial_month_open_v1: "days",
};

/** A coded text's values: its arguments as shown, with the count its words agree with. */
function codedValues(code: string, args: Rec, now?: number): Record<string, unknown> {
  const values: Record<string, unknown> = formatArgs(args, now);
  const counted = COUNTED[code];
  if (counted) values.count = countOf(args[counted]);
  return values;
}

export function reasonCodeText(reason: Reason, now?: number): string {
  const key = (REASON_CODES as readonly string[]).includes(reason.code) ? catalogueKey("byt.reason.", reason.code) : null;
  return key ? t(key, codedValues(reason.code, reason.args, now)) : t("byt.reason.unknown");
}

/** The text of a leaf's reason, or null when it has none. */
export function reasonText(leaf: Rec, now?: number): string | null {
  const r = reasonOf(leaf);
  return r ? reasonCodeText(r, now) : null;
}

/** The reason line: nothing for an "ok" leaf without a reason, else the text or "No data". */
export function reasonLine(leaf: Rec, now?: number): string | null {
  const r = reasonOf(leaf);
  if (leaf.status === "ok" && !r) return null;
  return r ? reasonCodeText(r, now) : t("byt.noData");
}

export type StatusChip = { status: string; tone: "success" | "waiting" | "neutral" | "warning"; label: string };

/** The chip of a leaf: "withdrawn" wins for a withdrawn chart direction. */
export function statusChip(leaf: Rec): StatusChip {
  const status = leaf.reason_code === "chart_direction_withdrawn" ? "withdrawn" : String(leaf.status ?? "");
  const tone = status === "ok" ? "success" : status === "measuring" ? "waiting" : status === "not_started" || status === "withdrawn" ? "neutral" : "warning";
  const known = ["ok", "measuring", "not_started", "unavailable", "withdrawn"].includes(status);
  return { status, tone, label: t(known ? `byt.status.${status}` : "byt.status.unknown") };
}

// Older English explanations, white space collapsed.
const OLDER_TEXTS: Record<string, string> = {
  "Templates are listed in a fixed order, not ranked.": "fixed_template_order_v1",
  "The current month is still open and counts as a partial month.": "partial_month_open_v1",
  "BTC dominance shield over 48 hours.": "btcd_shield_48h_v1",
  "EMA 9 against EMA 21 over 48 hours.": "ema9_21_48h_v1",
  "High when the 1h ATR(14) is above 1.5% of price.": "atr14_1h_over_1_5pct_v1",
  "ATR(14) of closed daily bars.": "atr14_1d_closed_v1",
  "Ghost track: the bot simulator run forward on live prices.": "ghost_botsim_forward_v1",
  "Bot farm: paper bots with simulated fills.": "farm_paper_simulated_v1",
  "Futures DCA/Grid funding is settled at each funding time.": "farm_funding_settled_v1",
  "News lines are third-party reporting, not verified by us.": "news_third_party_v1",
  "Measured BTC moves after each news type against random hours.": "news_impact_v1",
  "Listings come from the exchanges' announcement channels.": "listings_v1",
  "Listing reaction measured from 1-minute candles after the listing time.": "listing_reaction_1m_v1",
  "Information only: the veto bar is not met.": "chart_info_only_bar_not_met",
  "The veto bar is met.": "chart_bar_met",
  "Information only: the veto bar is still open.": "chart_info_only_bar_open",
};

/** An explanation's code from its code field, else from its older English text; null with neither. */
export function explanationCode(code: unknown, text: unknown): string | null {
  const c = str(code);
  if (c) return c;
  const raw = str(text);
  if (!raw) return null;
  const collapsed = raw.replace(/\s+/g, " ").trim();
  if (OLDER_TEXTS[collapsed]) return OLDER_TEXTS[collapsed];
  return collapsed.startsWith("Futures DCA/Grid funding is NOT charged") ? "farm_funding_not_charged_v1" : "unknown";
}

const EXTRA_TEXTS = ["proven_majors_v1", "top30_worst_bot_v1", "byt_disclosure_v1"];

/** The explanation's text, or null when neither field is given. */
export function explanationText(code: unknown, text: unknown, args: Rec = {}, now?: number): string | null {
  const c = explanationCode(code, text);
  if (c === null) return null;
  const known = (EXPLANATION_CODES as readonly string[]).includes(c) || EXTRA_TEXTS.includes(c);
  const key = known ? catalogueKey("byt.text.", c) : null;
  return key ? t(key, codedValues(c, args, now)) : t("byt.text.unknown");
}

// ---- the chart read's veto bar ----------------------------------------

const float = String.raw`([-+]?\d+(?:\.\d+)?)`;

/** The bar's code and figures: its code, else read from its older verdict text, else from its status. */
export function barOf(bar: Rec): { code: string; bar: Rec } {
  const code = str(bar.code);
  if (code) return { code, bar };
  const verdict = str(bar.verdict)?.trim() ?? "";
  const grab = (re: RegExp) => re.exec(verdict)?.slice(1).map(Number) ?? [];
  if (verdict.startsWith("Veto bar not met: ")) {
    const [hit, n, needed, margin] = grab(new RegExp(String.raw`${float}%? at n=${float}.*?needed ${float}%?.*?${float} ?pp`));
    return { code: "veto_bar_not_met", bar: { ...bar, hit_pct: hit ?? bar.hit_pct, min_n: n ?? bar.min_n, needed_pct: needed ?? bar.needed_pct, margin_pp: margin ?? bar.margin_pp } };
  }
  if (verdict.startsWith("Veto bar met: ")) {
    const [hit, n, rule, persist] = grab(new RegExp(String.raw`${float}%? at n=${float}.*?${float} ?pp.*?${float} ?pp`));
    return { code: "veto_bar_met", bar: { ...bar, hit_pct: hit ?? bar.hit_pct, min_n: n ?? bar.min_n, margin_rule_pp: rule ?? bar.margin_rule_pp, margin_persist_pp: persist ?? bar.margin_persist_pp } };
  }
  if (verdict.startsWith("Veto bar open: ")) {
    const [graded] = grab(new RegExp(String.raw`${float}`));
    return { code: "veto_bar_open", bar: { ...bar, graded_n: graded ?? bar.graded_n } };
  }
  const byStatus: Record<string, string> = { open: "veto_bar_open", met: "veto_bar_met", not_met: "veto_bar_not_met", unavailable: "veto_bar_unavailable" };
  return { code: byStatus[String(bar.status)] ?? "unknown", bar };
}

const pct1 = (v: number | null) => (v === null ? DASH : formatPercent(v, 1));
const signed1 = (v: number | null) => (v === null ? DASH : formatSigned(v, 1));

export function barText(raw: Rec): string {
  const { code, bar } = barOf(raw);
  const hit = num(bar.hit_pct);
  const n = code === "veto_bar_open" ? num(bar.graded_n) : num(bar.min_n);
  switch (code) {
    case "veto_bar_not_met": {
      if (hit === null) return t("byt.bar.notMetBare", { n: n ?? DASH });
      const needed = num(bar.needed_pct) ?? 60;
      return t("byt.bar.notMet", {
        hit: pct1(hit),
        n: n ?? DASH,
        needed: formatPercent(needed, Number.isInteger(needed) ? 0 : 1),
        margin: formatNumber(num(bar.margin_pp) ?? 5, { maximumFractionDigits: 1 }),
      });
    }
    case "veto_bar_met":
      if (hit === null) return t("byt.bar.metBare", { n: n ?? DASH });
      return t("byt.bar.met", { hit: pct1(hit), n: n ?? DASH, rule: signed1(num(bar.margin_rule_pp)), persist: signed1(num(bar.margin_persist_pp)) });
    case "veto_bar_open":
      return t("byt.bar.open", { graded: n ?? DASH, count: countOf(bar.min_n) });
    case "veto_bar_unavailable":
      return t("byt.bar.unavailable");
    default:
      return t("byt.text.unknown");
  }
}
