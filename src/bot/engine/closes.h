#pragma once
// Closes on demand: one paper close booked at a price (with funding for the
// TradingView and Pine bots), one position closed now at the current price,
// and every position of some kinds closed at once. Each close holds the
// position's close claim, so a position is never closed twice.
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bot/engine/book.h"
#include "bot/engine/desk.h"
#include "bot/engine/live.h"
#include "bot/engine/record.h"
#include "exchange/market_data.h"
#include "platform/result.h"

namespace vorlo::bot::engine {

// The public funding-rate history of a symbol: rows with start ≤ time ≤ end,
// in time order, at most `limit`.
using FundingHistory = std::function<Result<std::vector<exchange::FundingRow>>(
    std::string_view symbol, uint64_t start_ms, uint64_t end_ms, uint32_t limit)>;

inline constexpr uint32_t kFundingPageRows = 200;
inline constexpr int kFundingPages = 50;

// A price the engine may act on.
inline bool usable_price(std::optional<double> p) {
    return p && *p > 0 && std::isfinite(*p);
}

// The claim of one position, released when it goes.
class HeldClaim {
  public:
    HeldClaim(EngineDesk& desk, std::string signal_id, BotKind kind)
        : desk_(desk), id_(std::move(signal_id)), kind_(kind), held_(desk.claim(id_, kind)) {}
    ~HeldClaim() {
        if (held_) desk_.release(id_, kind_);
    }
    HeldClaim(const HeldClaim&) = delete;
    HeldClaim& operator=(const HeldClaim&) = delete;
    bool held() const { return held_; }

  private:
    EngineDesk& desk_;
    std::string id_;
    BotKind kind_;
    bool held_;
};

class Closer {
  public:
    Closer(EngineDesk& desk, PositionBook& book, LiveEnv& live, FundingHistory funding)
        : desk_(desk), book_(book), live_(live), funding_(std::move(funding)) {}

    // A paper position whose claim the caller holds; with `later` the book
    // queues the close (PositionBook::close_with_record).
    void close_position(const model::OpenPosition& p, std::string_view reason, double price,
                        bool later = false);
    void close_now(std::string_view signal_id, BotKind kind, std::string_view reason);
    void force_close_kinds(std::string_view reason, const std::vector<BotKind>& kinds);

    // The funding status and sum of a paper position's hold up to now.
    std::pair<FundingStatus, double> funding_over(const model::OpenPosition& p, uint64_t now);

    LiveEnv& live() { return live_; }

  private:
    // A live close's record booked, or its code noted (once when `once`).
    void close_live_now(const model::OpenPosition& p, std::string_view reason, double price,
                        bool once);
    uint64_t now_ms() const;

    EngineDesk& desk_;
    PositionBook& book_;
    LiveEnv& live_;
    FundingHistory funding_;
};

}  // namespace vorlo::bot::engine
