/*
 * Turns the signed-in user's candle history into checked, closed bars. fetch_bars walks the asked
 * range span by span through a PageFetch, whose web-service version service_pages builds, and
 * gathers the raw candles of every span. Only then does candles_to_bars sort, check and convert
 * them in one go, so repeats across span edges fall out there. A failure in one span fails the
 * whole call; no partial list is returned.
 */
#include "riskview/history.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "market/history.h"

namespace vorlo::riskview::history {

std::string utc_text(uint64_t ms) {
    const std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

PageFetch service_pages(http::Transport& http, std::function<std::string()> base) {
    // `http` is captured by reference, so the transport must outlive the returned function. base()
    // is asked anew for each page.
    return [&http, base = std::move(base)](
               std::string_view token, std::string_view symbol, std::string_view market,
               std::string_view interval, std::string_view start,
               std::string_view end) -> Result<std::vector<Candle>, PageFailure> {
        auto page =
            market::history::fetch_page(http, base(), token, symbol, market, interval, start, end);
        if (!page) {
            using Kind = market::history::HistoryError::Kind;
            return Result<std::vector<Candle>, PageFailure>::err(
                PageFailure{page.error().to_code(), page.error().kind == Kind::Unauthorized});
        }
        std::vector<Candle> out;
        out.reserve(page->candles.size());
        for (const auto& c : page->candles) out.push_back({c.time, c.open, c.high, c.low, c.close});
        return out;
    };
}

Converted candles_to_bars(std::vector<Candle> candles, uint64_t interval_ms, uint64_t now_ms) {
    std::stable_sort(candles.begin(), candles.end(),
                     [](const Candle& a, const Candle& b) { return a.time < b.time; });
    Converted out;
    std::optional<int64_t> last;
    for (const Candle& c : candles) {
        // `last` moves only on an accepted candle: if the first of two with the same time is
        // malformed, the second still gets its chance. Repeats skipped here are not counted in
        // `dropped`.
        if (last && c.time == *last) continue;
        auto ok = [](double v) { return std::isfinite(v) && v > 0; };
        // The sign test comes first because a negative time would wrap in the cast. An hourly
        // candle opened at 10:00 counts as closed from 11:00:00.000 on.
        const bool closed = c.time >= 0 && static_cast<uint64_t>(c.time) + interval_ms <= now_ms;
        if (!(ok(c.open) && ok(c.high) && ok(c.low) && ok(c.close)) || c.low > c.open ||
            c.open > c.high || c.low > c.close || c.close > c.high || !closed) {
            ++out.dropped;
            continue;
        }
        last = c.time;
        const uint64_t t = static_cast<uint64_t>(c.time);
        Bar b = hour_bar(t, c.open, c.high, c.low, c.close);
        b.close_ms = t + interval_ms - 1;
        out.bars.push_back(b);
    }
    return out;
}

Result<std::vector<Bar>> fetch_bars(const Session& session, const PageFetch& pages,
                                    std::string_view symbol, MarketKind market, uint64_t start_ms,
                                    uint64_t end_ms, uint64_t now_ms) {
    std::optional<std::string> token = session.fresh_token ? session.fresh_token() : std::nullopt;
    if (!token) return Err{"historySignIn"};
    std::vector<Candle> candles;
    // One refresh for the whole call, not one per span; a later refusal returns the page's own
    // code.
    bool refreshed = false;
    for (uint64_t from = start_ms; from < end_ms;) {
        const uint64_t to = std::min(from + kMaxSpanMs, end_ms);
        if (!pages) return Err{"historyNotAvailable"};
        auto page = pages(*token, symbol, text(market), kInterval, utc_text(from), utc_text(to));
        if (!page.ok()) {
            const PageFailure& f = page.error();
            if (f.unauthorized && !refreshed) {
                refreshed = true;
                if (!session.refresh_after_unauthorized ||
                    !session.refresh_after_unauthorized(*token))
                    return Err{"historyUnauthorized"};
                token = session.access_token ? session.access_token() : std::nullopt;
                if (!token) return Err{"historySignIn"};
                continue;  // the same span again
            }
            return Err{f.code};
        }
        candles.insert(candles.end(), page->begin(), page->end());
        from = to;
    }
    auto conv = candles_to_bars(std::move(candles), kHourMs, now_ms);
    std::vector<Bar> out;
    // Holds the half-open range whatever the pages returned: a bar opening exactly at end_ms is
    // left out.
    for (const Bar& b : conv.bars)
        if (b.open_ms >= start_ms && b.open_ms < end_ms) out.push_back(b);
    return out;
}

}  // namespace vorlo::riskview::history
