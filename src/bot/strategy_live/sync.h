#pragma once
// The live pass of every engine tick: each mirrored bot's real position is
// moved toward its paper position (scaled by the cycle factor) by market
// orders, its protective stop kept, every real fill recorded, and the
// mirror halted with a code when the real side can no longer follow.
#include <cstdint>
#include <optional>
#include <string>

#include "bot/strategy_live/env.h"

namespace vorlo::bot::strategy_live {

struct StepPlan {
    enum class Kind : uint8_t { Hold, CloseAll, Open, Reduce, BelowMinimum, Skip };
    Kind kind = Kind::Hold;
    bool is_long = false;
    double qty = 0;
    bool operator==(const StepPlan&) const = default;
};

StepPlan plan_step(double real, double target, double step, double min_qty, double price,
                   double min_notional);
double desired_after(const StepPlan& plan, double qty);

struct RealPosition {
    double qty = 0;
    double entry = 0;
    double unrealized = 0;
};
std::optional<RealPosition> real_position(exchange::ExchangeManager& ex, const Credential& c,
                                          const std::string& symbol);

// The exchange error as a note shows it: its kind, code and message, with
// whatever address, query, signature or key header the message carried
// left out (a unified venue's messages quote the request they answer).
std::string note_error_text(const exchange::BinanceKeyCheckError& e);

// The exchange could not be read since now (kept when already set); no save.
void mark_blind(const LiveEnv& env, const std::string& bot_id);

// One pass over every mirror, under the strategy phase lock.
void sync_all(const LiveEnv& env);
// One step of one bot; the caller holds the phase lock.
void sync_bot(const LiveEnv& env, const std::string& bot_id, const Credential& c,
              uint64_t reset_at);

}  // namespace vorlo::bot::strategy_live
