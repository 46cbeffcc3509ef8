// The strategy phase of the engine tick and the closes outside the walk.
#include "bot/strategy/engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

#include "bot/strategy/store/strategy.h"
#include "bot/strategy/to_bar.h"
#include "exchange/venue/caps.h"
#include "platform/json_value.h"
#include "platform/text.h"

namespace vorlo::bot::strategy::engine {

namespace {

using model::BotRunState;
using model::ExitReason;
using model::MarketKind;

constexpr uint64_t kMinuteMs = 60'000;
constexpr uint64_t kDayMs = 86'400'000;
constexpr uint64_t kHourMs = 3'600'000;
constexpr uint64_t kFundingEveryMs = 28'800'000;
constexpr uint64_t kStaleMs = 180'000;
constexpr uint64_t kResumeWindowMs = 600'000;
constexpr uint64_t kWaitMs = 61'500;
constexpr uint16_t kBarLimit = 500;
constexpr uint64_t kWeekMs = 604'800'000;
constexpr const char* kDash = "\xE2\x80\x94";  // "—"

using Steady = std::chrono::steady_clock;

uint64_t ms_since(Steady::time_point t0) {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - t0).count());
}

// The fetched bars of one group, or none when the fetch failed.
std::optional<std::vector<model::Bar>> fetch_bars(const EngineEnv& env, MarketKind market,
                                                  const std::string& symbol, uint64_t start,
                                                  uint64_t now, uint64_t budget_left_ms) {
    if (!env.bases) return std::nullopt;
    auto req = exchange::klines_request(env.bases(), market == MarketKind::Futures, symbol, start,
                                        kBarLimit);
    if (!req) return std::nullopt;
    req->timeout = std::chrono::milliseconds(std::min<uint64_t>(budget_left_ms, 8'000));
    auto out = env.manager.http().send(*req);
    if (!out || out->status < 200 || out->status >= 300) return std::nullopt;
    auto body = json::parse(out->body);
    if (!body) return std::nullopt;
    auto klines = exchange::parse_klines(*body, now);
    if (!klines) return std::nullopt;
    // A short page whose every row was kept may end in the bar still forming.
    if (body->is_array() && body->items.size() < kBarLimit &&
        klines->size() == body->items.size() && !klines->empty() &&
        klines->back().close_time_ms + kMinuteMs > now)
        klines->pop_back();
    std::vector<model::Bar> bars;
    bars.reserve(klines->size());
    for (const auto& k : *klines) {
        if (k.open_time_ms < start) continue;
        auto b = to_bar(k);
        // A bar that cannot be walked (a price that is not a finite number
        // above 0, a low above its high) is left out here.
        if (!model::check_bar(b)) continue;
        bars.push_back(b);
    }
    return bars;
}

std::optional<std::string> held_reason(const model::StrategyBot& bot, const Gates& g) {
    const auto& cfg = bot.config;
    if (g.portfolio_tripped && cfg.portfolio_breaker) return "portfolioDdTripped";
    const unsigned ceiling =
        cfg.market == MarketKind::Spot ? 1u : std::max<unsigned>(g.max_leverage, 1u);
    if (cfg.leverage > ceiling) return "leverageAboveCeiling";
    if (g.btc_break && cfg.pause_on_btc_break) return "btcBreak";
    if (cfg.pause_in_btc_downtrend && cfg.side == model::Side::Long && cfg.params.grid()) {
        if (g.btc_trend == 0) return "btcDowntrend";
        if (g.btc_trend == 2) return "btcTrendUnknown";
    }
    return std::nullopt;
}

// No new bars: the feed is stored, and a stale one pauses every bot of it.
void stale_check(const EngineEnv& env, const walk::FeedKey& key,
                 const std::vector<model::StrategyBot>& bots, const walk::Feed& feed,
                 uint64_t now) {
    const bool fresh = feed.last_close_ms != 0 && now >= feed.last_close_ms &&
                       now - feed.last_close_ms <= kStaleMs;
    if (!fresh) {
        const uint64_t ref = feed.last_close_ms == 0
                                 ? feed.fetched_at_ms
                                 : std::max(feed.fetched_at_ms, feed.last_close_ms);
        if (now > ref && now - ref > kStaleMs) {
            for (const auto& b : bots) {
                env.manager.set_paused(b.id, "priceStale");
                env.manager.note(b.id, b.config.symbol, "priceStale", std::nullopt, now);
            }
        }
    }
    env.manager.set_feed(key.first, key.second, feed);
}

// One group's bars, fetched and ready to walk.
struct GroupBars {
    walk::FeedKey key;
    const std::vector<model::StrategyBot>* bots = nullptr;
    std::vector<model::Bar> bars;
    std::optional<model::LotRules> rules;
    uint64_t prior_cursor = 0;
};

// The new bars of one group; none when there is nothing to walk.
std::optional<GroupBars> fetch_group(const EngineEnv& env, const walk::FeedKey& key,
                                     const std::vector<model::StrategyBot>& bots, uint64_t now,
                                     Steady::time_point started) {
    auto& m = env.manager;
    const auto& [market, symbol] = key;
    walk::Feed feed = m.feed(market, symbol).value_or(walk::Feed{});

    bool any_open = false;
    std::optional<uint64_t> lag;
    for (const auto& b : bots) {
        auto l = m.cycle_last_close_ms(b.id);
        if (!l) continue;
        any_open = true;
        if (*l != 0 && (!lag || *l < *lag)) lag = *l;
    }
    const uint64_t minute = now / kMinuteMs * kMinuteMs;
    const uint64_t fresh_start = minute >= kMinuteMs ? minute - kMinuteMs : 0;
    uint64_t start = 0;
    if (lag && (feed.last_close_ms == 0 || *lag < feed.last_close_ms))
        start = *lag + 1;
    else if (feed.last_close_ms == 0)
        start = fresh_start;
    else if (any_open || now <= feed.last_close_ms + kResumeWindowMs)
        start = feed.last_close_ms + 1;
    else
        start = fresh_start;
    if (feed.last_close_ms != 0 && now <= feed.last_close_ms + kWaitMs &&
        start == feed.last_close_ms + 1)
        return std::nullopt;

    // An exchange that does not answer must not hold the whole tick.
    const uint64_t spent = ms_since(started);
    if (spent >= env.phase_budget_ms) {
        stale_check(env, key, bots, feed, now);
        return std::nullopt;
    }

    std::optional<model::LotRules> rules;
    const bool all_binance = std::all_of(bots.begin(), bots.end(), [](const auto& b) {
        return exchange::caps::strategy_data(b.config.exchange_id);
    });
    if (market == MarketKind::Futures && all_binance && env.symbol_rules)
        rules = env.symbol_rules(symbol);

    auto fetched = fetch_bars(env, market, symbol, start, now, env.phase_budget_ms - spent);
    if (fetched) feed.fetched_at_ms = now;
    std::vector<model::Bar> bars = fetched ? std::move(*fetched) : std::vector<model::Bar>{};
    if (market == MarketKind::Futures && !bars.empty()) attach_funding(env, symbol, bars);
    if (bars.empty()) {
        stale_check(env, key, bots, feed, now);
        return std::nullopt;
    }
    return GroupBars{.key = key,
                     .bots = &bots,
                     .bars = std::move(bars),
                     .rules = std::move(rules),
                     .prior_cursor = feed.last_close_ms};
}

// Under the phase lock: every bot of the group walks the new bars.
void walk_group(const EngineEnv& env, const GroupBars& g, uint64_t now) {
    auto& m = env.manager;
    const auto& [market, symbol] = g.key;
    const Gates gates = read_gates(env);
    for (const auto& b : *g.bots) {
        // Fresh bars end a stale-price pause; why a restart left the bot
        // stopped stays until it starts again.
        if (m.paused_reason(b.id) == "priceStale") m.set_paused(b.id, std::nullopt);
        walk_bot(env, b.id, g.key, g.bars, gates, now, g.prior_cursor, g.rules);
    }
    const auto& last = g.bars.back();
    const walk::Feed feed{.last_close_ms = last.close_ms, .mark = last.close, .fetched_at_ms = now};
    m.set_feed(market, symbol, feed);
    const std::string exchange = g.bots->empty() ? "binance" : g.bots->front().config.exchange_id;
    set_cursor(env, exchange, market, symbol, feed);
}

void retry_pending_closes(const EngineEnv& env) {
    for (const auto& [id, reason] : env.manager.pending_closes())
        (void)close_one_locked(env, id, reason, false);
}

void close_breaker_bots_locked(const EngineEnv& env, uint64_t day, uint64_t now) {
    auto& m = env.manager;
    m.trip_breaker(day);
    for (const auto& b : m.stop_where(true)) save_bot(env, b);
    (void)close_ids_locked(env, m.breaker_bot_ids(), ExitReason::PortfolioDd, true);
    m.note("", kDash, "portfolioDdTripped", std::nullopt, now);
    save_breaker(env);
}

bool same_number(double a, double b) {
    return a == b && !std::isnan(a) && !std::isnan(b);
}

}  // namespace

uint64_t EngineEnv::now() const {
    return clock ? clock() : now_ms();
}

uint64_t now_ms() {
    const auto d = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

std::string day_key(uint64_t ms) {
    const auto days = std::chrono::sys_days(std::chrono::days(static_cast<int64_t>(ms / kDayMs)));
    const std::chrono::year_month_day ymd(days);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02u%02u", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()));
    return std::string("strategy_equity_day.") + buf;
}

Gates read_gates(const EngineEnv& env) {
    Gates g;
    g.portfolio_tripped = env.manager.portfolio_tripped();
    g.btc_break = env.btc_break && env.btc_break();
    g.btc_trend = env.trend_up ? env.trend_up(env.now()) : 2;
    g.max_leverage = env.max_leverage ? env.max_leverage() : 1;
    return g;
}

void attach_funding(const EngineEnv& env, const std::string& symbol,
                    std::vector<model::Bar>& bars) {
    if (bars.empty()) return;
    const bool hour_bar = std::any_of(bars.begin(), bars.end(),
                                      [](const model::Bar& b) { return b.open_ms % kHourMs == 0; });
    if (!hour_bar) return;
    Result<std::vector<exchange::FundingRow>> rates = Err{"no funding source"};
    if (env.funding) rates = env.funding(symbol, bars.front().open_ms, bars.back().close_ms, 100);
    if (rates) {
        for (const auto& r : *rates) {
            auto it = std::find_if(bars.begin(), bars.end(), [&](const model::Bar& b) {
                return b.open_ms <= r.time_ms && r.time_ms <= b.close_ms;
            });
            if (it != bars.end()) it->funding = it->funding.value_or(0) + r.rate;
        }
    }
    for (auto& b : bars)
        if (b.open_ms % kFundingEveryMs == 0 && !b.funding) b.funding_unknown = true;
}

void walk_bot(const EngineEnv& env, const std::string& bot_id, const walk::FeedKey& key,
              const std::vector<model::Bar>& bars, const Gates& gates, uint64_t now,
              uint64_t prior_cursor, const std::optional<model::LotRules>& rules) {
    auto& m = env.manager;
    auto current = m.bot(bot_id);
    if (!current || current->config.market != key.first || current->config.symbol != key.second)
        return;
    auto taken = m.take_state(bot_id);
    if (!taken) return;
    auto& bot = taken->bot;
    auto held = held_reason(bot, gates);
    m.set_held(bot_id, held);
    bot.lot_rules = rules;
    venue::PaperVenue venue = taken->venue ? std::move(*taken->venue) : venue::PaperVenue{};

    auto walked = walk::walk_bars(bot, taken->cycle, bars, prior_cursor, held, env.checks);
    if (walked.clear_last_note) m.clear_last_note(bot_id);
    std::vector<std::string> details;
    for (const auto& c : walked.batch.cycles)
        if (!c.core.open) details.push_back(walk::closed_note_detail(c, bot.config.budget));

    auto& batch = walked.batch;
    if (batch.fills.empty() && batch.cycles.empty() && batch.equity.empty() && !taken->cycle)
        save_bot(env, bot);
    else
        persist(env, bot, venue, taken->cycle, std::move(batch));

    const std::string symbol = bot.config.symbol;
    m.put_state(std::move(bot), std::move(taken->cycle), std::move(venue));
    for (auto& d : details) m.note(bot_id, symbol, "cycleClosed", std::move(d), now);
    for (auto& [k, d] : walked.notes) m.note(bot_id, symbol, k, std::move(d), now);
}

void strategy_phase(const EngineEnv& env) {
    auto& m = env.manager;
    if (!m.any_active()) return;
    const uint64_t now = env.now();
    const uint64_t day = now - now % kDayMs;

    std::map<walk::FeedKey, std::vector<model::StrategyBot>> groups;
    bool need_trend = false;
    for (auto& b : m.bots()) {
        if (!is_active(b.run_state) && !m.has_open_cycle(b.id)) continue;
        const auto& cfg = b.config;
        if (cfg.pause_in_btc_downtrend && cfg.side == model::Side::Long && cfg.params.grid())
            need_trend = true;
        groups[walk::FeedKey{cfg.market, cfg.symbol}].push_back(std::move(b));
    }
    if (need_trend && env.refresh_trend) env.refresh_trend();

    // Every request first, outside the lock; then the walks and the rest of
    // the phase under one hold of it, their writes in one transaction.
    const auto started = Steady::now();
    std::vector<GroupBars> ready;
    for (const auto& [key, bots] : groups)
        if (auto g = fetch_group(env, key, bots, now, started)) ready.push_back(std::move(*g));

    std::lock_guard phase(m.phase_lock());
    TickWrites writes;
    EngineEnv tick_env = env;
    tick_env.tick = &writes;
    roll_day(tick_env, day);
    for (const auto& g : ready) walk_group(tick_env, g, now);

    retry_pending_closes(tick_env);
    const double peak_before = m.portfolio_peak();
    bool tripped = false;
    if (!m.portfolio_tripped() && m.breaker_check(m.breaker_pnl(), m.breaker_budget())) {
        close_breaker_bots_locked(tick_env, day, now);
        tripped = true;
    }
    if (!tripped) {
        const double peak = m.portfolio_peak();
        if (!same_number(peak, peak_before))
            set_meta(tick_env, "strategy_portfolio_peak", num_text(peak));
    }
    if (m.compact_due(now))
        compact_equity(tick_env, now > kWeekMs ? static_cast<int64_t>(now - kWeekMs) : 0);
    flush_tick(env, writes);
}

model::ExitReason close_reason(std::string_view reason) {
    if (reason == "portfolioDd") return ExitReason::PortfolioDd;
    if (reason == "remoteKill") return ExitReason::RemoteKill;
    if (reason == "dailyStop") return ExitReason::DailyStop;
    return ExitReason::Manual;
}

std::optional<double> close_price(const EngineEnv& env, const model::StrategyBot& bot) {
    if (env.last_price)
        if (auto p = env.last_price(bot); p && std::isfinite(*p) && *p > 0) return p;
    auto feed = env.manager.feed(bot.config.market, bot.config.symbol);
    const uint64_t now = env.now();
    if (feed && feed->mark > 0 && now >= feed->last_close_ms &&
        now - feed->last_close_ms <= kStaleMs)
        return feed->mark;
    return std::nullopt;
}

Result<bool> close_one_locked(const EngineEnv& env, const std::string& bot_id,
                              model::ExitReason exit, bool prefer_feed, std::optional<double> at) {
    auto& m = env.manager;
    auto bot = m.bot(bot_id);
    if (!bot) return Err{"botUnknown"};
    if (!m.has_open_cycle(bot_id)) {
        if (m.clear_pending_close(bot_id)) save_pending_closes(env);
        return false;
    }
    std::optional<double> price;
    if (at && std::isfinite(*at) && *at > 0) {
        price = at;
    } else if (prefer_feed) {
        if (auto f = m.feed(bot->config.market, bot->config.symbol); f && f->mark > 0)
            price = f->mark;
    } else {
        price = close_price(env, *bot);
    }
    if (!price) {
        m.note(bot_id, bot->config.symbol, "priceUnavailable", std::nullopt, env.now());
        return Err{"priceUnavailable"};
    }
    auto taken = m.take_state(bot_id);
    if (!taken) return Err{"botUnknown"};
    venue::PaperVenue venue = taken->venue ? std::move(*taken->venue) : venue::PaperVenue{};
    const uint64_t now = env.now();
    auto forced = driver::force_close(taken->bot, taken->cycle, now, exit, *price);
    if (!forced) {
        m.put_state(std::move(taken->bot), std::move(taken->cycle), std::move(venue));
        return false;
    }
    const auto& bot_after = taken->bot;
    std::string detail = walk::closed_note_detail(forced->closed, bot_after.config.budget);
    walk::Batch batch;
    for (const auto& f : forced->fills) {
        if (f.client_id.size() > venue::kMaxClientIdBytes) continue;
        batch.orders.push_back(
            model::SimOrder{.client_id = f.client_id.str(),
                            .role = model::OrderRole::close(),
                            .side = f.qty > 0 ? model::OrderSide::Buy : model::OrderSide::Sell,
                            .kind = model::OrderType::Market,
                            .price = f.price,
                            .qty = std::fabs(f.qty),
                            .active_from_leg = f.leg,
                            .state = model::OrderState::Filled});
        batch.fills.emplace_back(forced->closed.core.seq, f);
    }
    batch.equity.push_back(walk::EquitySample{
        .ts = now, .equity_quote = bot_after.config.budget + bot_after.realized_quote});
    batch.cycles.push_back(std::move(forced->closed));
    persist(env, bot_after, venue, std::nullopt, std::move(batch));
    const std::string symbol = bot_after.config.symbol;
    m.put_state(std::move(taken->bot), std::nullopt, std::move(venue));
    if (m.clear_pending_close(bot_id)) save_pending_closes(env);
    m.note(bot_id, symbol, "cycleClosed", std::move(detail), now);
    return true;
}

CloseCounts close_ids_locked(const EngineEnv& env, const std::vector<std::string>& ids,
                             model::ExitReason exit, bool prefer_feed) {
    CloseCounts n;
    for (const auto& id : ids) {
        auto r = close_one_locked(env, id, exit, prefer_feed);
        if (r && *r) {
            ++n.closed;
        } else if (!r) {
            env.manager.mark_pending_close(id, exit);
            save_pending_closes(env);
            ++n.failed;
        }
    }
    return n;
}

CloseCounts force_close_all(const EngineEnv& env, std::string_view reason) {
    auto& m = env.manager;
    std::lock_guard phase(m.phase_lock());
    const auto exit = close_reason(reason);
    for (const auto& b : m.stop_where(false)) save_bot(env, b);
    std::vector<std::string> ids;
    for (const auto& b : m.bots()) ids.push_back(b.id);
    return close_ids_locked(env, ids, exit, false);
}

FundingWindow funding_window(const FundingFetch& fetch, std::string_view symbol, uint64_t from_ms,
                             uint64_t to_ms) {
    FundingWindow w;
    uint64_t cursor = from_ms;
    for (int pages = 0;; ++pages) {
        auto page = pages == 200 || !fetch
                        ? Result<std::vector<exchange::FundingRow>>(Err{"fundingUnavailable"})
                        : fetch(symbol, cursor, to_ms, 200);
        if (!page) {
            w.incomplete = true;
            w.cutoff_ms = cursor;
            return w;
        }
        for (const auto& r : *page) w.rates.emplace_back(r.time_ms, r.rate);
        if (page->size() >= 200 && page->back().time_ms + 1 <= to_ms) {
            cursor = page->back().time_ms + 1;
            continue;
        }
        return w;
    }
}

FundingWindow funding_window(const EngineEnv& env, std::string_view symbol, uint64_t from_ms,
                             uint64_t to_ms) {
    return funding_window(env.funding, symbol, from_ms, to_ms);
}

}  // namespace vorlo::bot::strategy::engine
