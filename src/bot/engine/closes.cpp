#include "bot/engine/closes.h"

#include <algorithm>

#include "bot/engine/live_close.h"
#include "bot/engine/settle.h"

namespace vorlo::bot::engine {

uint64_t Closer::now_ms() const {
    const int64_t now = live_.clock.now_ms();
    return now > 0 ? static_cast<uint64_t>(now) : 0;
}

std::pair<FundingStatus, double> Closer::funding_over(const model::OpenPosition& p, uint64_t now) {
    if (!funding_) return {FundingStatus::Unreadable, 0};
    double sum = 0;
    uint64_t start = p.opened_at;
    for (int page = 0; page < kFundingPages; ++page) {
        auto rows = funding_(p.symbol, start, now, kFundingPageRows);
        if (!rows.ok()) return {FundingStatus::Unreadable, 0};
        for (const auto& r : *rows)
            if (r.time_ms > p.opened_at && r.time_ms <= now) sum += r.rate;
        if (rows->size() < kFundingPageRows) return {FundingStatus::Known, sum};
        const uint64_t last = rows->back().time_ms;
        // A page that does not move forward would repeat for ever.
        if (last + 1 > now || last + 1 <= start) return {FundingStatus::Known, sum};
        start = last + 1;
    }
    return {FundingStatus::Unreadable, 0};
}

void Closer::close_position(const model::OpenPosition& p, std::string_view reason, double price,
                            bool later) {
    const uint64_t now = now_ms();
    if (p.bot_kind.retired()) {
        book_.close_with_record(p, trade_record(p, reason, price, now), later);
        return;
    }
    auto [status, sum] = funding_over(p, now);
    book_.close_with_record(p, paper_trade_record(p, reason, price, now, status, sum), later);
}

void Closer::close_live_now(const model::OpenPosition& p, std::string_view reason, double price,
                            bool once) {
    auto rec = close_live(live_, p, reason, price);
    if (rec.ok()) {
        book_.close_with_record(p, *rec);
        return;
    }
    if (once)
        desk_.skip_once(p.bot_kind, p.signal_id, p.symbol, rec.error(), std::nullopt);
    else
        desk_.push_skip(p.symbol, rec.error(), std::nullopt);
}

void Closer::close_now(std::string_view signal_id, BotKind kind, std::string_view reason) {
    const auto snap = desk_.positions_snapshot();
    auto it = std::find_if(snap.begin(), snap.end(), [&](const auto& p) {
        return p.signal_id == signal_id && p.bot_kind == kind;
    });
    if (it == snap.end()) return;
    const model::OpenPosition& p = *it;
    const uint64_t reset_at = desk_.vault_reset_at();
    if (p.live && reset_at != 0 && p.opened_at <= reset_at) {
        if (reason == "manual") {
            HeldClaim claim(desk_, p.signal_id, kind);
            if (!claim.held() || !desk_.has_position(p.signal_id, kind)) return;
            book_.close_with_record(p, key_reset_book_record(p, now_ms()));
            desk_.push_skip(p.symbol, "liveKeyResetBookClosed", std::nullopt);
        } else {
            desk_.skip_once(kind, p.signal_id, p.symbol, "liveKeyReplacedHeld", std::nullopt);
        }
        return;
    }
    const auto price = close_price(live_.exchange, p);
    if (!usable_price(price)) return;
    HeldClaim claim(desk_, p.signal_id, kind);
    if (!claim.held() || !desk_.has_position(p.signal_id, kind)) return;
    if (p.live)
        close_live_now(p, reason, *price, true);
    else
        close_position(p, reason, *price);
}

void Closer::force_close_kinds(std::string_view reason, const std::vector<BotKind>& kinds) {
    for (const auto& p : desk_.positions_snapshot()) {
        if (std::find(kinds.begin(), kinds.end(), p.bot_kind) == kinds.end()) continue;
        const auto price = close_price(live_.exchange, p);
        if (!usable_price(price)) continue;
        HeldClaim claim(desk_, p.signal_id, p.bot_kind);
        if (!claim.held() || !desk_.has_position(p.signal_id, p.bot_kind)) continue;
        if (!p.live) {
            close_position(p, reason, *price);
            continue;
        }
        auto rec = close_live(live_, p, reason, *price);
        if (rec.ok())
            book_.close_with_record(p, *rec);
        else if (rec.error() == "liveKeyReplacedHeld")
            desk_.skip_once(p.bot_kind, p.signal_id, p.symbol, rec.error(), std::nullopt);
        else
            desk_.push_skip(p.symbol, rec.error(), std::nullopt);
    }
}

}  // namespace vorlo::bot::engine
