#include "bot/engine/catch_up_io.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "market/history.h"

namespace vorlo::bot::engine {

std::string utc_text(uint64_t ms) {
    const std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

Result<std::vector<Candle>> fetch_minutes(CatchUpEnv& env, std::string_view symbol,
                                          std::string_view market, uint64_t start, uint64_t end) {
    auto token = env.session.fresh_access_token();
    if (!token) return Result<std::vector<Candle>>::err("paperCatchUpSignIn");
    const std::string base = env.session.base();
    std::vector<Candle> bars;
    bool refreshed = false;
    uint64_t cursor = start / 60'000 * 60'000;
    while (cursor < end) {
        const uint64_t page_end = std::min(std::max(end, cursor + 60'000), cursor + kHistorySpanMs);
        auto page = market::history::fetch_page(env.http, base, *token, symbol, market, "1m",
                                                utc_text(cursor), utc_text(page_end));
        if (!page.ok()) {
            if (page.error().kind != market::history::HistoryError::Kind::Unauthorized || refreshed)
                return Result<std::vector<Candle>>::err("paperCatchUpUnavailable");
            refreshed = true;
            if (!env.session.refresh_after_unauthorized(*token))
                return Result<std::vector<Candle>>::err("paperCatchUpSignIn");
            auto fresh = env.session.access_token();
            if (!fresh) return Result<std::vector<Candle>>::err("paperCatchUpSignIn");
            token = std::move(fresh);
            continue;  // the same page again
        }
        for (const auto& c : page->candles)
            bars.push_back(Candle{c.time, c.open, c.high, c.low, c.close});
        cursor = page_end;
    }
    return bars;
}

CatchUpResult paper_catch_up(CatchUpEnv& env, OpenPosition& p, const CatchUpInput& in) {
    const uint64_t now = in.now_ms;
    const std::string key = p.signal_id + "|" + std::string(p.bot_kind.text());
    if (!env.due.due(key, in.watched ? kCatchUpWatchedDueMs : kCatchUpDueMs,
                     static_cast<int64_t>(now)))
        return CatchUpIdle{};
    const std::string market = p.bot_kind == model::BotKind::Spot ? "spot" : "futures";

    std::optional<Forced> forced;
    if (is_uuid(p.signal_id)) {
        if (auto o = fetch_outcome(env.http, env.session.base(), p.signal_id))
            forced = forced_close(p, *o, in.max_loss_pct, market);
    }
    const auto closed_at = [&](double price) {
        return CatchUpClosed{forced_record(p, *forced, price)};
    };

    const uint64_t oldest = now > kCatchUpOldestMs ? now - kCatchUpOldestMs : 0;
    uint64_t start = 0, end = now;
    if (in.watched) {
        if (!forced) return CatchUpIdle{};
        if (forced->priced) return closed_at(forced->price);
        const uint64_t before = forced->at_ms > 60'000 ? forced->at_ms - 60'000 : 0;
        start = std::max({before, p.opened_at, oldest});
        end = std::min(now, forced->at_ms + 120'000);
    } else {
        const uint64_t since = p.last_seen_ms != 0 ? p.last_seen_ms : p.opened_at;
        start = std::max({since, p.opened_at, oldest});
    }

    std::vector<Candle> bars;
    if (start < end) {
        auto fetched = fetch_minutes(env, p.symbol, market, start, end);
        if (!fetched.ok()) {
            if (forced && forced->priced) return closed_at(forced->price);
            return CatchUpNoted{fetched.error()};
        }
        bars = closed_minutes(std::move(*fetched), static_cast<int64_t>(now));
    }
    if (!in.watched) {
        // A bar that opened before the position did holds prices it never saw.
        std::vector<Candle> seen;
        for (const auto& c : bars)
            if (c.open_ms >= 0 && static_cast<uint64_t>(c.open_ms) >= p.opened_at)
                seen.push_back(c);
        std::optional<uint64_t> until;
        if (forced) until = forced->at_ms;
        if (auto exit = replay(p, seen, in.max_loss_pct, until)) {
            // Never stamped before the position opened.
            const uint64_t at = std::max(exit->at_ms, p.opened_at);
            return CatchUpClosed{trade_record(p, exit->reason, exit->price, at)};
        }
    }
    if (!forced) return CatchUpLooked{};
    if (forced->priced) return closed_at(forced->price);
    for (const auto& c : bars)
        if (c.open_ms >= 0 && static_cast<uint64_t>(c.open_ms) + 60'000 > forced->at_ms)
            return closed_at(c.close);
    return CatchUpNoted{"paperCatchUpNoPrice"};
}

}  // namespace vorlo::bot::engine
