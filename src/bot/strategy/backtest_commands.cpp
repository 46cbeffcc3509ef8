/*
 * Serves the backtest commands: stored single runs, a budget floor, a grid suggestion, a
 * multi-start check and a crash replay, all working on candle history fetched through the session.
 * The single run and the multi-start check share start_run, which settles interval, window and
 * configuration before prepare downloads candles and turns them into bars; the other three call
 * fetch_all themselves. Errors travel back as short codes or validation texts in a Result.
 * BacktestEnv carries the shared state: session, store, events and the crash history cache guarded
 * by crash_mu. The registered handlers keep a pointer to it, so it has to outlive the registry.
 */
#include "bot/strategy/backtest_commands.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <span>

#include "bot/strategy/manager/budget.h"
#include "bot/strategy/manager/validation.h"
#include "bot/strategy/model/read_util.h"
#include "exchange/venue/caps.h"
#include "market/history.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "signal/time.h"

namespace vorlo::bot::strategy::backtests {

namespace {

namespace sb = store::backtest;
using model::MarketKind;
using model::opt_json;

constexpr uint64_t kHourMs = 3'600'000;
constexpr uint64_t kDayMs = 86'400'000;
constexpr uint64_t kThirtyDaysMs = 2'592'000'000;
constexpr uint64_t kTwoYearsMs = 63'072'000'000;
constexpr uint32_t kCrashWindows = 5;
constexpr double kLossLinePct = 10.0;
// Exactly 32 characters, so a five-bit index stays within the string; run_id_from_bytes relies on
// that length.
constexpr std::string_view kIdAlphabet = "abcdefghijklmnopqrstuvwxyz234567";

std::string market_text(MarketKind m) {
    return std::string(model::text(m));
}

// An injected clock takes precedence over the system clock. Callers read it once and pass the
// value on, so that one run works with a single "now".
uint64_t now_of(const BacktestEnv& env) {
    return env.strategy.now_ms ? env.strategy.now_ms() : wall_ms(system_clock());
}

// Without a limits provider the cap is 1, so validation falls back to the strictest leverage
// instead of an unlimited one.
uint8_t max_leverage(const BacktestEnv& env) {
    return env.strategy.limits ? env.strategy.limits().max_leverage : uint8_t{1};
}

void progress(BacktestEnv& env, const std::string& token, uint32_t done, uint32_t total) {
    if (!env.events) return;
    Json p = Json::object();
    p["runToken"] = token;
    p["done"] = done;
    p["total"] = total;
    env.events->emit("backtest:progress", p);
}

// A missing store is an ordinary error here, so commands that need no stored data still work
// without one. The status of `work` is handed back as it is.
Status with_store(BacktestEnv& env, const std::function<Status(store::Db&)>& work) {
    if (!env.strategy.with_store) return Err{"app data dir unavailable"};
    return env.strategy.with_store(work);
}

// Counts the holes between neighbouring bars; a hole before the first bar or after the last one is
// not seen. Hourly bars at 0h, 1h and 4h give gaps of 1 and 3 bar lengths, so 2 bars are missing.
// `bar_ms` must not be 0.
uint64_t missing_bars(std::span<const model::Bar> bars, uint64_t bar_ms) {
    uint64_t n = 0;
    for (size_t i = 1; i < bars.size(); ++i) {
        // The comparison comes before the subtraction because the times are unsigned: a step
        // backwards would wrap to a huge gap.
        const uint64_t gap =
            bars[i].open_ms > bars[i - 1].open_ms ? bars[i].open_ms - bars[i - 1].open_ms : 0;
        const uint64_t k = gap / bar_ms;
        if (k > 1) n += k - 1;
    }
    return n;
}

// Bars with start <= open time < end, in their order.
std::vector<model::Bar> keep_window(std::vector<model::Bar> bars, uint64_t start, uint64_t end) {
    std::erase_if(bars, [&](const model::Bar& b) { return b.open_ms < start || b.open_ms >= end; });
    return bars;
}

std::optional<backtest::OrderRules> order_rules(const exchange::SymbolRules& r) {
    return backtest::OrderRules{
        .min_qty = r.min_qty, .qty_step = r.step_size, .min_notional = r.min_notional};
}

// Both conditions matter: futures on an exchange without strategy data get no symbol rules, and
// neither does any other market.
bool binance_futures(const model::StrategyConfig& cfg) {
    return cfg.market == MarketKind::Futures && exchange::caps::strategy_data(cfg.exchange_id);
}

// Counts flags that attach_funding sets, so it means something only after add_funding has run on
// the same bars.
uint64_t funding_missing(const std::vector<model::Bar>& bars) {
    uint64_t n = 0;
    for (const auto& b : bars) n += b.funding_unknown ? 1 : 0;
    return n;
}

void add_funding(BacktestEnv& env, const std::string& symbol, std::vector<model::Bar>& bars,
                 uint64_t from, uint64_t to) {
    auto w = engine::funding_window(env.funding, symbol, from, to);
    backtest::attach_funding(bars, w.rates, w.cutoff_ms);
}

}  // namespace

// ---- window rule, run token, run id

std::optional<uint64_t> interval_ms(std::string_view interval) {
    // Matching is exact and case-sensitive. An unknown interval gives no value, which start_run
    // reports as "intervalInvalid" before any request is made.
    if (interval == "15m") return 900'000;
    if (interval == "1h") return kHourMs;
    if (interval == "4h") return 14'400'000;
    if (interval == "1d") return kDayMs;
    return std::nullopt;
}

// Aligns both ends down to bar boundaries. With hourly bars, a start of 5,400,000 becomes
// 3,600,000 and an end of 12,000,000 becomes 10,800,000, which leaves two bars.
Result<Window> window_rule(uint64_t bar_ms, uint64_t start_ms, uint64_t end_ms, uint64_t now_ms) {
    Window w;
    w.start_ms = start_ms - start_ms % bar_ms;
    // The end is clipped to now before it is rounded down, so a bar that is still forming stays
    // outside the window.
    const uint64_t end = std::min(end_ms, now_ms);
    w.end_ms = end - end % bar_ms;
    // This check has to precede the length check: with the end before the start, the unsigned
    // difference below would wrap. It also refuses a window shorter than one bar once both ends
    // round to the same boundary.
    if (w.end_ms <= w.start_ms) return Err{"windowInvalid"};
    if (w.end_ms - w.start_ms > kMaxWindowMs) return Err{"windowTooLong"};
    return w;
}

// Drops unwanted characters instead of refusing the token, so "a b/c" becomes "abc". The limit of
// 64 counts kept characters, and a missing token gives an empty string.
std::string clean_token(const std::optional<std::string>& token) {
    std::string out;
    if (!token) return out;
    for (char ch : *token) {
        const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                        (ch >= '0' && ch <= '9') || ch == '-' || ch == '_';
        if (!ok) continue;
        out += ch;
        if (out.size() == 64) break;
    }
    return out;
}

std::string run_id_from_bytes(const uint8_t (&bytes)[16]) {
    std::string id = "bt_";
    // Uses the first 12 of the 16 bytes, one character per byte from its low five bits: 0x47 is
    // 71, 71 & 31 is 7, which picks 'h'. The id is therefore 15 characters long with its prefix.
    for (size_t i = 0; i < 12; ++i) id += kIdAlphabet[bytes[i] & 31];
    return id;
}

std::string new_run_id() {
    uint8_t b[16] = {};
    system_random().fill(std::span<uint8_t>(b, sizeof b));
    // Fixing these bits narrows the id slightly: the character made from byte 6 has four random
    // bits left and falls within 'a' to 'p'. The change to byte 8 touches its top two bits, which
    // the id does not use.
    b[6] = static_cast<uint8_t>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<uint8_t>((b[8] & 0x3f) | 0x80);
    return run_id_from_bytes(b);
}

std::string rfc3339(uint64_t ms) {
    // Cutting to whole seconds first guarantees that the fraction removed below is zero, so the
    // text still names the same instant.
    std::string s = signal::time::format_ms(ms / 1000 * 1000);
    s.erase(19, 4);  // ".000"
    return s;
}

// ---- history and preparation

Result<model::StrategyConfig> run_config(const BacktestEnv& env, const model::StrategyConfig& cfg,
                                         const std::string& symbol, MarketKind market) {
    // Works on a copy, so the caller's configuration keeps its own name, symbol and market. The
    // separate symbol and market arguments win over those inside the configuration.
    model::StrategyConfig c = cfg;
    c.name = trim_ws_copy(c.name);
    c.symbol = ascii_upper(trim_ws(symbol));
    c.market = market;
    c.schema_version = 1;
    // Validation comes after the normalisation, so it judges the values that will really be
    // simulated, hashed and stored.
    if (auto e = validate::validate(c, max_leverage(env))) return Err{e->text()};
    return c;
}

// Downloads the range page by page and returns the raw candles plus what is known about their
// quality. Candles are neither sorted nor checked for duplicates here; candles_to_bars does that.
// One failed page fails the whole fetch, so a caller never gets a history cut short by an error.
Result<Fetched> fetch_all(BacktestEnv& env, const std::string& symbol, MarketKind market,
                          const std::string& interval, uint64_t bar_ms, uint64_t start_ms,
                          uint64_t end_ms, const std::string& run_token) {
    // Whatever reaches the request is a plain symbol; the query encodes it.
    const auto sym = commands::lookup_symbol(symbol);
    if (!sym) return Err{"symbolInvalid"};
    const std::string base = env.session.base();
    auto token = env.session.fresh_access_token();
    if (!token) return Err{"historySignIn"};
    auto client = env.history_client ? env.history_client() : nullptr;
    if (!client) return Err{"historyNetwork"};

    std::vector<std::pair<uint64_t, uint64_t>> windows;
    // A bar length of 0 would keep `e` equal to `s` and the loop would never end. An empty range
    // leads to no windows and an empty success, not to an error.
    if (bar_ms != 0 && end_ms > start_ms)
        for (uint64_t s = start_ms; s < end_ms;) {
            // Comparing the remaining length, instead of adding to `s` first, makes the last
            // window as short as needed. If a page held 1,000 bars, a range of 2,500 would split
            // into 1,000, 1,000 and 500. Each window starts where the one before ended.
            const uint64_t e =
                end_ms - s > kWindowIntervals * bar_ms ? s + kWindowIntervals * bar_ms : end_ms;
            windows.emplace_back(s, e);
            s = e;
        }
    const auto total = uint32_t(windows.size());
    // Announces the total before the first request, so a listener can show 0 of `total` while that
    // page is still loading.
    progress(env, run_token, 0, total);

    Fetched out;
    std::set<std::string> sources;
    uint64_t count_sum = 0, expected_sum = 0;
    // Stays true while every page so far has reported both counts. One page without them ends the
    // summing for good, because a sum over some of the pages would not describe the whole range.
    bool summing = true;
    std::optional<double> service_pct;
    bool refreshed = false;
    const market::history::PageLimits limits{.max_body_bytes = kMaxPageBytes,
                                             .max_candles = kMaxPageCandles};
    // There is no increment in the header: `k` moves on only after a page has been taken in, which
    // lets the token refresh below repeat the same window.
    for (size_t k = 0; k < windows.size();) {
        auto page = market::history::fetch_page(*client, base, *token, *sym, market_text(market),
                                                interval, rfc3339(windows[k].first),
                                                rfc3339(windows[k].second), limits);
        if (!page) {
            using Kind = market::history::HistoryError::Kind;
            // The refresh is tried once per fetch, not once per page. A second refusal falls
            // through to the general error return, so a token that keeps being rejected cannot
            // cause an endless loop.
            if (page.error().kind == Kind::Unauthorized && !refreshed) {
                refreshed = true;
                if (!env.session.refresh_after_unauthorized(*token))
                    return Err{"historyUnauthorized"};
                auto fresh = env.session.access_token();
                if (!fresh) return Err{"historySignIn"};
                token = std::move(fresh);
                continue;  // the same window again
            }
            return Err{page.error().to_code()};
        }
        for (const auto& c : page->candles) {
            // The time is signed here but unsigned in Candle; a negative one would turn into a
            // date far in the future. It is counted as dropped instead.
            if (c.time < 0) {
                ++out.data.dropped_candles;
                continue;
            }
            out.candles.push_back(
                backtest::Candle{uint64_t(c.time), c.open, c.high, c.low, c.close});
        }
        // The set merges pages that name the same source, and its ordering makes the joined text
        // below alphabetical, whatever order the pages came in.
        if (page->source) sources.insert(std::string(trim_ws(*page->source)));
        out.data.dropped_candles += page->skipped;
        const auto& cov = page->coverage;
        if (summing && cov && cov->candle_count && cov->expected_candles) {
            count_sum += *cov->candle_count;
            expected_sum += *cov->expected_candles;
        } else {
            summing = false;
        }
        // The service's own percentage describes one page, so it can stand for the whole range
        // only when there is a single page. Values that are not finite are ignored.
        if (total == 1 && cov && cov->coverage_pct && std::isfinite(*cov->coverage_pct))
            service_pct = cov->coverage_pct;
        ++k;
        progress(env, run_token, uint32_t(k), total);
    }
    for (const auto& s : sources) {
        if (!out.data.source.empty()) out.data.source += ", ";
        out.data.source += s;
    }
    // With complete counts the service's percentage still comes first, and the sums are the
    // substitute. Pages with 1,000 of 1,000 and 400 of 500 candles give 1,400 of 1,500, about
    // 93.3%. The cap keeps surplus candles from showing more than 100%.
    if (summing && total != 0) {
        if (expected_sum != 0) out.data.expected_candles = expected_sum;
        if (service_pct)
            out.data.coverage_pct = service_pct;
        else if (expected_sum != 0)
            out.data.coverage_pct =
                std::min(100.0, 100.0 * double(count_sum) / double(expected_sum));
    } else {
        // Without complete counts this may leave the coverage empty, which is the signal for
        // prepare and crash_replay to work out their own figure.
        out.data.coverage_pct = service_pct;
    }
    out.data.requests = total;
    out.data.cost_model = 2;
    return out;
}

// Turns a validated configuration and an aligned window into everything a simulation needs. On
// success there is at least one bar, and callers depend on that when they read the first bar's
// open.
Result<PreparedRun> prepare(BacktestEnv& env, const model::StrategyConfig& cfg,
                            const std::string& interval, uint64_t bar_ms, uint64_t start_ms,
                            uint64_t end_ms, const std::string& run_token, uint64_t now_ms) {
    VORLO_ASSIGN_OR_RETURN(auto fetched, fetch_all(env, cfg.symbol, cfg.market, interval, bar_ms,
                                                   start_ms, end_ms, run_token));
    PreparedRun p;
    p.data = std::move(fetched.data);
    // Passing now as the latest close refuses candles whose bar is not complete yet.
    auto conv = backtest::candles_to_bars(std::move(fetched.candles), bar_ms, now_ms);
    // Adds to the candles fetch_all already dropped. Bars removed by the window cut on the next
    // line are not part of this count.
    p.data.dropped_candles += conv.refused;
    p.bars = keep_window(std::move(conv.bars), start_ms, end_ms);
    // Has to stay ahead of the minimum order below, which reads the front bar.
    if (p.bars.empty()) return Err{"historyEmpty"};
    p.data.candle_count = p.bars.size();
    p.data.missing_bars = missing_bars(p.bars, bar_ms);
    if (!p.data.coverage_pct) {
        // Estimates coverage from the window when the service gave nothing usable: 18 hourly bars
        // in a one-day window are 18 of 24, or 75%. It counts bars after conversion, so refused
        // candles lower the figure.
        const uint64_t expected = (end_ms - start_ms) / bar_ms;
        p.data.expected_candles = expected;
        if (expected != 0)
            p.data.coverage_pct =
                std::min(100.0, 100.0 * double(p.data.candle_count) / double(expected));
    }
    // Assumed until symbol rules are actually found, so a failed lookup needs no handling of its
    // own: the run goes on without rules and the label stays correct.
    p.data.min_order_source = "fallback";
    if (cfg.market == MarketKind::Futures) {
        add_funding(env, cfg.symbol, p.bars, start_ms, end_ms);
        p.data.funding_included = true;
        p.data.funding_missing_bars = funding_missing(p.bars);
        if (exchange::caps::strategy_data(cfg.exchange_id))
            if (auto r = commands::binance_rules_cached(env.strategy, cfg.symbol)) {
                p.rules = order_rules(*r);
                p.data.min_order_source = "symbol";
            }
    }
    // Priced at the first open, the moment the simulated run begins. The 5.0 used without rules
    // equals the lower bound that min_order itself keeps.
    p.data.min_order_usdt = p.rules ? backtest::min_order(*p.rules, p.bars.front().open) : 5.0;
    return p;
}

// ---- stored runs and the ledger

Recorded record(BacktestEnv& env, const RecordArgs& a) {
    // Writes one ledger entry and reads back the number of tried settings. A store failure is not
    // passed on as an error but shown as `ok` being false, so the ledger cannot sink a finished
    // calculation.
    Recorded out;
    // The holdout percentage is kept only when a split was really made; a percentage that was
    // requested without producing one is stored as absent.
    sb::LedgerEntry e{.config = a.config,
                      .settings_hash = a.settings_hash,
                      .mode = a.mode,
                      .run_id = a.run_id,
                      .interval = a.interval,
                      .start_ms = int64_t(a.start_ms),
                      .end_ms = int64_t(a.end_ms),
                      .holdout_pct = a.holdout_present ? a.holdout_pct : std::nullopt,
                      .tuning = Json(a.tuning),
                      .held = a.held ? std::optional<Json>(Json(*a.held)) : std::nullopt,
                      .created_at = int64_t(a.now_ms)};
    auto st = with_store(env, [&](store::Db& db) -> Status {
        // On failure this leaves the lambda early and the count keeps its default, so callers look
        // at `ok` before using it.
        VORLO_ASSIGN_OR_RETURN(out.tried_settings, sb::record(db, e));
        return {};
    });
    out.ok = st.ok();
    return out;
}

namespace {

// The front half both history runs share: the run token, the interval and
// the window, the run configuration and the prepared history.
struct Started {
    uint64_t now = 0;
    Window window;
    model::StrategyConfig cfg;
    PreparedRun prep;
};

// Runs the checks from cheap to expensive: interval, window and configuration are settled before
// prepare starts any download. The same `now` clips the window and decides which bars are
// complete, so the two cannot disagree.
Result<Started> start_run(BacktestEnv& env, const RunArgs& a) {
    const std::string token = clean_token(a.run_token);
    const auto bar_ms = interval_ms(a.interval);
    if (!bar_ms) return Err{"intervalInvalid"};
    Started s;
    s.now = now_of(env);
    VORLO_ASSIGN_OR_RETURN(s.window, window_rule(*bar_ms, a.start_ms, a.end_ms, s.now));
    VORLO_ASSIGN_OR_RETURN(s.cfg, run_config(env, a.config, a.symbol, a.market));
    VORLO_ASSIGN_OR_RETURN(s.prep, prepare(env, s.cfg, a.interval, *bar_ms, s.window.start_ms,
                                           s.window.end_ms, token, s.now));
    return s;
}

}  // namespace

Result<sb::BacktestRun> backtest_run(BacktestEnv& env, const RunArgs& a) {
    VORLO_ASSIGN_OR_RETURN(auto start, start_run(env, a));
    // These names refer into `start` and are not copies. The moves near the end empty `prep.data`
    // and `cfg`, so anything that reads them has to come earlier.
    auto& [now, w, cfg, prep] = start;
    // Refuses before simulating if the symbol's minimum order rules out this configuration at the
    // opening price. Without rules there is nothing to compare and the run continues.
    if (prep.rules)
        if (auto refusal = robust::symbol_min_refusal(cfg, *prep.rules, prep.bars.front().open))
            return Err{*refusal};
    VORLO_ASSIGN_OR_RETURN(auto result, backtest::run_with(cfg, prep.bars, prep.rules));
    const std::string id = new_run_id();
    // The hash covers the interval as well as the settings, so the same configuration on another
    // interval is looked up separately in the ledger.
    const std::string hash = robust::settings_hash(cfg, a.interval);
    std::optional<robust::HoldoutSplit> split;
    // May return no split even though a percentage was given. The ledger then receives the result
    // over the full period as its tuning part, and the run is stored without a holdout.
    if (a.holdout_pct) split = robust::run_holdout(cfg, prep.bars, prep.rules, *a.holdout_pct);
    const auto full = robust::PeriodResult::from_result(result, prep.bars);
    // The ledger entry is written before the run itself, so the attempt stays counted even if the
    // insert further down fails.
    const auto rec =
        record(env, RecordArgs{.config = cfg,
                               .settings_hash = hash,
                               .mode = "single",
                               .holdout_pct = a.holdout_pct,
                               .run_id = id,
                               .interval = a.interval,
                               .start_ms = w.start_ms,
                               .end_ms = w.end_ms,
                               .holdout_present = split.has_value(),
                               .tuning = split ? split->tuning : full,
                               .held = split ? std::optional(split->held) : std::nullopt,
                               .now_ms = now});
    sb::BacktestRun run;
    run.id = id;
    run.created_at = now;
    run.symbol = cfg.symbol;
    run.market = a.market;
    run.interval = a.interval;
    run.start_ms = w.start_ms;
    run.end_ms = w.end_ms;
    run.data = std::move(prep.data);
    run.result = Json(result);
    // The holdout report includes the number of tried settings, which comes from the ledger. When
    // that write failed the report is left out, while the main result is still stored and
    // returned.
    if (split && rec.ok)
        run.holdout = Json(robust::Holdout{.pct = *a.holdout_pct,
                                           .split_ms = split->split_ms,
                                           .tuning = split->tuning,
                                           .held = split->held,
                                           .settings_hash = hash,
                                           .tried_settings = rec.tried_settings});
    run.config = std::move(cfg);
    // Unlike the ledger, a failed insert fails the command: a run that is returned has been stored
    // and can be found again by its id.
    VORLO_TRY(with_store(env, [&](store::Db& db) { return sb::insert(db, run); }));
    return run;
}

Result<std::vector<sb::BacktestRunSummary>> backtest_list(BacktestEnv& env) {
    std::vector<sb::BacktestRunSummary> out;
    VORLO_TRY(with_store(env, [&](store::Db& db) -> Status {
        VORLO_ASSIGN_OR_RETURN(out, sb::list(db));
        return {};
    }));
    return out;
}

Result<sb::BacktestRun> backtest_get(BacktestEnv& env, const std::string& id) {
    std::optional<sb::BacktestRun> run;
    VORLO_TRY(with_store(env, [&](store::Db& db) -> Status {
        VORLO_ASSIGN_OR_RETURN(run, sb::get(db, id));
        return {};
    }));
    // A store error has already returned above, so an empty value here means that the lookup
    // worked and no such run exists.
    if (!run) return Err{"runNotFound"};
    return std::move(*run);
}

Status backtest_delete(BacktestEnv& env, const std::string& id) {
    bool deleted = false;
    VORLO_TRY(with_store(env, [&](store::Db& db) -> Status {
        VORLO_ASSIGN_OR_RETURN(deleted, sb::delete_run(db, id));
        return {};
    }));
    // Deleting an unknown id is reported as an error, so deleting the same run twice fails the
    // second time.
    if (!deleted) return Err{"runNotFound"};
    return {};
}

Result<uint64_t> backtest_delete_all(BacktestEnv& env) {
    uint64_t n = 0;
    VORLO_TRY(with_store(env, [&](store::Db& db) -> Status {
        VORLO_ASSIGN_OR_RETURN(n, sb::delete_all(db));
        return {};
    }));
    return n;
}

// ---- budget floor over a window

Result<commands::BudgetFloor> backtest_budget_floor(BacktestEnv& env,
                                                    const model::StrategyConfig& config,
                                                    const std::string& symbol, MarketKind market,
                                                    uint64_t start_ms, uint64_t end_ms) {
    using commands::RulesState;
    model::StrategyConfig cfg = config;
    cfg.symbol = ascii_upper(trim_ws(symbol));
    cfg.market = market;
    // Other markets and exchanges skip the download altogether and get the floor computed from a
    // default rules state.
    if (!binance_futures(cfg)) return commands::budget_floor(cfg, {});
    const auto rules = commands::binance_rules_cached(env.strategy, cfg.symbol);
    // Kept apart from the default state above: this market does have symbol rules, but they could
    // not be obtained now.
    if (!rules) return commands::budget_floor(cfg, {RulesState::Kind::Unavailable});
    const uint64_t now = now_of(env);
    const uint64_t end = std::min(end_ms, now);
    if (end <= start_ms) return Err{"windowInvalid"};
    // Fetches whole days that cover the window. From day 3 at 06:00 to day 5 at 10:00 it asks for
    // day 3 at 00:00 up to day 6 at 00:00, three daily candles.
    VORLO_ASSIGN_OR_RETURN(
        auto fetched, fetch_all(env, cfg.symbol, market, "1d", kDayMs, start_ms / kDayMs * kDayMs,
                                end / kDayMs * kDayMs + kDayMs, "budget-floor"));
    double high = 0;
    // Keeps days that overlap the window, which also discards the extra day fetched when `end`
    // falls exactly on midnight. The raw candles are used because candles_to_bars would refuse the
    // current, unfinished day, and its high counts too.
    for (const auto& c : fetched.candles)
        if (c.open_ms < end && c.open_ms + kDayMs > start_ms && std::isfinite(c.high) && c.high > 0)
            high = std::max(high, c.high);
    // For a window that ends within the last day, the current price may top the highs fetched so
    // far. A failed lookup is ignored and the candles decide alone.
    if (end + kDayMs >= now)
        if (auto rp = commands::binance_rules_and_price(env.strategy, cfg.symbol))
            high = std::max(high, rp->price);
    if (!(high > 0)) return Err{"historyEmpty"};
    // The highest price is the demanding case: the same minimum quantity costs more there, so a
    // budget that suffices at the high covers the rest of the window. The dereference relies on
    // order_rules always returning a value.
    const double min_order = backtest::min_order(*order_rules(*rules), high);
    auto out = commands::budget_floor(cfg, RulesState{RulesState::Kind::Found, min_order, high});
    out.paper_min_order = min_order;
    out.paper_min_budget = out.live_min_budget = validate::min_budget_at(cfg, min_order);
    out.price_basis = "windowHigh";
    return out;
}

// ---- grid suggestion

void to_json(Json& j, const BacktestBrief& v) {
    j = Json::object();
    j["maxDrawdownPct"] = v.max_drawdown_pct;
    j["totalPnlPct"] = v.total_pnl_pct;
    j["gridClosingFills"] = opt_json(v.grid_closing_fills);
    j["liquidations"] = v.liquidations;
    j["endState"] = v.end_state;
}

void to_json(Json& j, const GridSuggestDto& v) {
    j = Json::object();
    j["suggestion"] = v.suggestion;
    j["startMs"] = v.start_ms;
    j["endMs"] = v.end_ms;
    j["bars"] = v.bars;
    j["source"] = v.source;
    j["coveragePct"] = opt_json(v.coverage_pct);
    // An absent result is written as an explicit null, so the key is present either way.
    j["current"] = v.current ? Json(*v.current) : Json(nullptr);
    j["suggested"] = v.suggested ? Json(*v.suggested) : Json(nullptr);
    j["suggestedError"] = opt_json(v.suggested_error);
}

namespace {

// Validates and replays one configuration for the grid comparison. No symbol rules are passed, so
// the current and the suggested grid are measured under the same conditions.
Result<BacktestBrief> brief(const model::StrategyConfig& cfg, const std::vector<model::Bar>& bars,
                            uint8_t max_lev) {
    if (auto e = validate::validate(cfg, max_lev)) return Err{e->text()};
    VORLO_ASSIGN_OR_RETURN(auto r, backtest::run_with(cfg, bars, std::nullopt));
    return BacktestBrief{.max_drawdown_pct = r.max_drawdown_pct,
                         .total_pnl_pct = r.total_pnl_pct,
                         .grid_closing_fills = r.grid_closing_fills,
                         .liquidations = r.liquidations,
                         .end_state = r.end_state};
}

}  // namespace

Result<GridSuggestDto> grid_suggest(BacktestEnv& env, const model::StrategyConfig& config) {
    // The parameters yield a grid pointer only for grid strategies. This check also covers the
    // unchecked pointer use further down, since `next` is a copy of the same configuration.
    if (!config.params.grid()) return Err{"suggestGridOnly"};
    model::StrategyConfig cfg = config;
    cfg.symbol = ascii_upper(trim_ws(cfg.symbol));
    const uint64_t now = now_of(env);
    // Avoids unsigned wrap when the clock reads less than thirty days; the window then starts at
    // 0.
    const uint64_t from = now > kThirtyDaysMs ? now - kThirtyDaysMs : 0;
    VORLO_ASSIGN_OR_RETURN(auto w, window_rule(kHourMs, from, now, now));
    VORLO_ASSIGN_OR_RETURN(auto fetched, fetch_all(env, cfg.symbol, cfg.market, "1h", kHourMs,
                                                   w.start_ms, w.end_ms, "grid-suggest"));
    auto bars =
        keep_window(backtest::candles_to_bars(std::move(fetched.candles), kHourMs, now).bars,
                    w.start_ms, w.end_ms);
    // Funding is added before both replays, so it weighs equally on the current and the suggested
    // settings.
    if (cfg.market == MarketKind::Futures && !bars.empty())
        add_funding(env, cfg.symbol, bars, w.start_ms, w.end_ms);
    auto s = suggest::suggest_grid(bars, costs::CostModel::for_market(cfg.market));
    if (!s) return Err{"suggestHistoryShort"};
    const uint8_t lev = max_leverage(env);

    GridSuggestDto out;
    // A failure of the current settings is not fatal and its reason is not kept: `current` stays
    // empty and the suggestion is still delivered.
    if (auto b = brief(cfg, bars, lev)) out.current = *b;
    // The copy changes range, grid count and spacing only. Budget, leverage and the rest stay as
    // they were, so a difference between the two briefs comes from the grid itself.
    model::StrategyConfig next = cfg;
    auto* g = next.params.grid();
    g->range = model::GridRange::relative(s->lower_pct, s->upper_pct);
    g->n_grids = s->n_grids;
    g->spacing = model::Spacing::Geom;
    // Here the reason for a failure is kept, because a suggestion that does not validate or run
    // with the user's other settings needs explaining.
    if (auto b = brief(next, bars, lev))
        out.suggested = *b;
    else
        out.suggested_error = b.error();
    out.suggestion = *s;
    out.start_ms = w.start_ms;
    out.end_ms = w.end_ms;
    out.bars = uint32_t(bars.size());
    out.source = fetched.data.source;
    out.coverage_pct = fetched.data.coverage_pct;
    return out;
}

// ---- multi-start check

void to_json(Json& j, const MultiStartDto& v) {
    j = Json::object();
    j["symbol"] = v.symbol;
    j["market"] = v.market;
    j["interval"] = v.interval;
    j["startMs"] = v.start_ms;
    j["endMs"] = v.end_ms;
    j["config"] = v.config;
    j["data"] = v.data;
    j["starts"] = v.starts;
    j["summary"] = v.summary;
    j["settingsHash"] = v.settings_hash;
    j["triedSettings"] = opt_json(v.tried_settings);
}

Result<MultiStartDto> backtest_multi_start(BacktestEnv& env, const RunArgs& a) {
    VORLO_ASSIGN_OR_RETURN(auto start, start_run(env, a));
    auto& [now, w, cfg, prep] = start;
    // Defaults to 8 starts and clamps a given number: 1 becomes 2 and 40 becomes 16.
    const uint32_t k = a.starts ? std::clamp<uint32_t>(*a.starts, 2, 16) : 8;
    // A comparison needs at least two different starts. A short history may yield fewer than asked
    // for, and this is found out before any replay.
    if (robust::start_indices(prep.bars.size(), k).size() < 2) return Err{"multiStartTooShort"};
    Result<std::vector<robust::PeriodResult>> results = Err{"backtestFailed"};
    // An exception from the replays becomes the same error code as an ordinary failure, so it does
    // not escape into the command layer.
    try {
        results = robust::run_multi_start(cfg, prep.bars, prep.rules, k);
    } catch (...) {
        return Err{"backtestFailed"};
    }
    if (!results) return Err{"backtestFailed"};
    MultiStartDto out;
    out.summary = robust::summarize_starts(uint32_t(results->size()), *results);
    out.settings_hash = robust::settings_hash(cfg, a.interval);
    // The whole check counts as one ledger entry, represented by the result of its first start,
    // not as one entry per start.
    if (!results->empty()) {
        const auto rec = record(env, RecordArgs{.config = cfg,
                                                .settings_hash = out.settings_hash,
                                                .mode = "multiStart",
                                                .holdout_pct = std::nullopt,
                                                .run_id = std::nullopt,
                                                .interval = a.interval,
                                                .start_ms = w.start_ms,
                                                .end_ms = w.end_ms,
                                                .holdout_present = false,
                                                .tuning = results->front(),
                                                .held = std::nullopt,
                                                .now_ms = now});
        // A failed ledger write leaves the count empty; the check itself is still returned.
        if (rec.ok) out.tried_settings = rec.tried_settings;
    }
    out.symbol = cfg.symbol;
    out.market = a.market;
    out.interval = a.interval;
    out.start_ms = w.start_ms;
    out.end_ms = w.end_ms;
    out.config = std::move(cfg);
    out.data = std::move(prep.data);
    // Moved last, because the summary and the ledger entry above still read the results.
    out.starts = std::move(*results);
    return out;
}

// ---- crash replay

void to_json(Json& j, const CrashReplayDto& v) {
    j = Json::object();
    j["symbol"] = v.symbol;
    j["market"] = v.market;
    j["settingsHash"] = v.settings_hash;
    j["historyFromMs"] = v.history_from_ms;
    j["historyToMs"] = v.history_to_ms;
    j["historyBars"] = v.history_bars;
    j["source"] = v.source;
    j["coveragePct"] = opt_json(v.coverage_pct);
    j["windowsAsked"] = v.windows_asked;
    j["beforeMs"] = v.before_ms;
    j["afterMs"] = v.after_ms;
    j["lossLinePct"] = v.loss_line_pct;
    j["rows"] = v.rows;
    j["lostMoreThanLine"] = v.lost_more_than_line;
    j["minOrderSource"] = v.min_order_source;
    j["minBudgetAtCrash"] = opt_json(v.min_budget_at_crash);
}

Result<CrashReplayDto> crash_replay(BacktestEnv& env, const model::StrategyConfig& config) {
    VORLO_ASSIGN_OR_RETURN(auto cfg, run_config(env, config, config.symbol, config.market));
    const uint64_t now = now_of(env);
    std::vector<model::Bar> bars;
    BacktestData data;
    bool hit = false;
    {
        // The lock is held for the lookup and the copy, not during the download. Two calls at once
        // may therefore both fetch, and the later one to finish sets the cache.
        std::lock_guard g(env.crash_mu);
        // Settings are not part of the key, since the same history serves any configuration of
        // this symbol and market. An entry is reused at 59 minutes and fetched again at 60. A
        // clock that moved back counts as age 0 instead of wrapping.
        if (env.crash && env.crash->symbol == cfg.symbol && env.crash->market == cfg.market &&
            (now > env.crash->fetched_at ? now - env.crash->fetched_at : 0) < kHourMs) {
            bars = env.crash->bars;
            data = env.crash->data;
            hit = true;
        }
    }
    if (!hit) {
        // Rounding down to the hour ends the history at the last completed bar.
        const uint64_t end = now / kHourMs * kHourMs;
        const uint64_t from = now > kTwoYearsMs ? now - kTwoYearsMs : 0;
        const uint64_t start = from / kHourMs * kHourMs;
        if (start >= end) return Err{"windowInvalid"};
        if (end - start > kMaxWindowMs) return Err{"windowTooLong"};
        VORLO_ASSIGN_OR_RETURN(auto fetched, fetch_all(env, cfg.symbol, cfg.market, "1h", kHourMs,
                                                       start, end, "crash-replay"));
        auto conv = backtest::candles_to_bars(std::move(fetched.candles), kHourMs, now);
        bars = keep_window(std::move(conv.bars), start, end);
        if (bars.empty()) return Err{"historyEmpty"};
        data = std::move(fetched.data);
        data.candle_count = bars.size();
        data.missing_bars = missing_bars(bars, kHourMs);
        // Has to follow the move of `fetched.data` above, which would otherwise overwrite the
        // added count.
        data.dropped_candles += conv.refused;
        std::lock_guard g(env.crash_mu);
        // The cached bars carry no funding; it is added per window below. Because an empty history
        // returned earlier, a cache entry holds at least one bar, which the reads of the first and
        // last bar depend on.
        env.crash = CrashHistory{cfg.symbol, cfg.market, now, bars, data};
    }

    std::optional<backtest::OrderRules> rules;
    if (binance_futures(cfg))
        if (auto r = commands::binance_rules_cached(env.strategy, cfg.symbol))
            rules = order_rules(*r);

    CrashReplayDto out;
    std::optional<double> largest_min;
    for (const auto& w : robust::crash_windows(bars, kHourMs, kCrashWindows)) {
        const auto part = robust::slice(bars, w.start_ms, w.end_ms);
        // Each window gets its own copy. attach_funding adds to the bars it is given, so working
        // on the shared history would charge a bar twice if two windows overlapped.
        std::vector<model::Bar> window(part.begin(), part.end());
        if (rules && !window.empty()) {
            const double m = backtest::min_order(*rules, window.front().open);
            // Keeps the largest minimum over the windows: 5.2, 7.1 and 6.0 leave 7.1. The first
            // window is compared with itself, so no starting value is needed.
            largest_min = std::max(largest_min.value_or(m), m);
        }
        if (cfg.market == MarketKind::Futures)
            add_funding(env, cfg.symbol, window, w.start_ms, w.end_ms);
        out.rows.push_back(robust::CrashReplayRow{w, robust::run_period(cfg, window, rules)});
    }
    // Uses the most demanding window, so the budget reported meets the minimum order at the start
    // of each replayed window. Without symbol rules it stays empty.
    if (largest_min) out.min_budget_at_crash = validate::min_budget_at(cfg, *largest_min);
    out.min_order_source = rules ? "symbol" : "fallback";
    out.settings_hash = robust::settings_hash(cfg, "1h");
    out.history_from_ms = bars.front().open_ms;
    out.history_to_ms = bars.back().close_ms;
    out.history_bars = uint32_t(bars.size());
    out.source = data.source;
    if (data.coverage_pct) {
        out.coverage_pct = data.coverage_pct;
    } else {
        // The + 1 counts both end milliseconds: from 0 to 7,199,999 is a span of 7,200,000, two
        // hours. The check that follows prevents a division by zero for spans under an hour.
        const uint64_t span = out.history_to_ms - out.history_from_ms + 1;
        if (span >= kHourMs)
            out.coverage_pct = std::min(100.0, double(bars.size()) / double(span / kHourMs) * 100);
    }
    // The comparison is strict: a loss of exactly 10% is not counted, 10.1% is. Rows without a
    // percentage are passed over.
    for (const auto& r : out.rows)
        if (r.result.total_pnl_pct && *r.result.total_pnl_pct < -kLossLinePct)
            ++out.lost_more_than_line;
    out.symbol = cfg.symbol;
    out.market = cfg.market;
    return out;
}

// ---- registration

void register_backtest_commands(cmd::Registry& r, BacktestEnv& env) {
    // The handlers copy this pointer, not the environment, so they all see the same cache and
    // services.
    BacktestEnv* e = &env;
    // Shared by the two history commands. `starts` is read only for the multi-start check and
    // `holdoutPct` only for the single run; the one that does not apply stays empty even if the
    // caller sent it.
    auto run_args = [](const cmd::Args& a, bool multi) -> Result<RunArgs> {
        RunArgs out;
        VORLO_ASSIGN_OR_RETURN(out.config, a.req<model::StrategyConfig>("config"));
        VORLO_ASSIGN_OR_RETURN(out.symbol, a.req<std::string>("symbol"));
        VORLO_ASSIGN_OR_RETURN(out.market, a.req<MarketKind>("market"));
        VORLO_ASSIGN_OR_RETURN(out.interval, a.req<std::string>("interval"));
        VORLO_ASSIGN_OR_RETURN(out.start_ms, a.req<uint64_t>("startMs"));
        VORLO_ASSIGN_OR_RETURN(out.end_ms, a.req<uint64_t>("endMs"));
        if (multi) {
            VORLO_ASSIGN_OR_RETURN(out.starts, a.opt<uint32_t>("starts"));
        }
        VORLO_ASSIGN_OR_RETURN(out.run_token, a.opt<std::string>("runToken"));
        if (!multi) {
            VORLO_ASSIGN_OR_RETURN(out.holdout_pct, a.opt<double>("holdoutPct"));
        }
        return out;
    };
    // The lambda captures the argument reader by value, as it is a local that is gone once
    // registration returns.
    r.add("backtest_run", [e, run_args](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto args, run_args(a, false));
        VORLO_ASSIGN_OR_RETURN(auto run, backtest_run(*e, args));
        return Json(run);
    });
    r.add("backtest_list", [e](const cmd::Args&) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto list, backtest_list(*e));
        return Json(list);
    });
    r.add("backtest_get", [e](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto id, a.req<std::string>("id"));
        VORLO_ASSIGN_OR_RETURN(auto run, backtest_get(*e, id));
        return Json(run);
    });
    r.add("backtest_delete", [e](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto id, a.req<std::string>("id"));
        // An unknown id returns from here as an error, so the null below stands for a deletion
        // that took place.
        VORLO_TRY(backtest_delete(*e, id));
        return Json(nullptr);
    });
    r.add("backtest_delete_all", [e](const cmd::Args&) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto n, backtest_delete_all(*e));
        return Json(n);
    });
    r.add("backtest_budget_floor", [e](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto cfg, a.req<model::StrategyConfig>("config"));
        VORLO_ASSIGN_OR_RETURN(auto symbol, a.req<std::string>("symbol"));
        VORLO_ASSIGN_OR_RETURN(auto market, a.req<MarketKind>("market"));
        VORLO_ASSIGN_OR_RETURN(auto start, a.req<uint64_t>("startMs"));
        VORLO_ASSIGN_OR_RETURN(auto end, a.req<uint64_t>("endMs"));
        VORLO_ASSIGN_OR_RETURN(auto floor,
                               backtest_budget_floor(*e, cfg, symbol, market, start, end));
        return Json(floor);
    });
    r.add("grid_suggest", [e](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto cfg, a.req<model::StrategyConfig>("config"));
        VORLO_ASSIGN_OR_RETURN(auto dto, grid_suggest(*e, cfg));
        return Json(dto);
    });
    r.add("backtest_multi_start", [e, run_args](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto args, run_args(a, true));
        VORLO_ASSIGN_OR_RETURN(auto dto, backtest_multi_start(*e, args));
        return Json(dto);
    });
    r.add("crash_replay", [e](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto cfg, a.req<model::StrategyConfig>("config"));
        VORLO_ASSIGN_OR_RETURN(auto dto, crash_replay(*e, cfg));
        return Json(dto);
    });
}

}  // namespace vorlo::bot::strategy::backtests
