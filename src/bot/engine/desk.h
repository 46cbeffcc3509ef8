#pragma once
// What the engine asks of the bot manager beyond the live paths: the book's
// in-memory side (positions, close claims, watch times), pilot counters, the
// loop starter and urgent Telegram lines. The bot manager answers it in the
// app; tests use a recording desk.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "bot/engine/live.h"
#include "bot/manager/live_terms.h"
#include "bot/model/bot_config.h"
#include "bot/model/open_position.h"

namespace vorlo::bot::engine {

class EngineDesk : public LiveDesk {
  public:
    virtual std::optional<BotConfig> config_for(BotKind kind) const = 0;
    // The kind's configuration while it runs.
    virtual std::optional<BotConfig> running_config(BotKind kind) const = 0;
    virtual bool any_running() const = 0;

    virtual bool has_position(std::string_view signal_id, BotKind kind) const = 0;
    virtual void add_position(const model::OpenPosition& p) = 0;
    // Refused when the kind already holds the signal id, or the symbol
    // (ASCII case ignored); decided and added under one hold of the book.
    virtual bool add_position_if_free(const model::OpenPosition& p) = 0;
    virtual bool update_position(const model::OpenPosition& p) = 0;
    virtual void remove_position(std::string_view signal_id, BotKind kind) = 0;
    virtual void mark_watched(std::string_view signal_id, BotKind kind, uint64_t at_ms) = 0;
    // Looked at less than 60,001 ms before now.
    virtual bool watched_recently(std::string_view signal_id, BotKind kind,
                                  uint64_t now_ms) const = 0;
    // Prices that are not positive finite numbers are ignored.
    virtual void record_mark(const model::OpenPosition& p, uint64_t at_ms, double price) = 0;
    virtual size_t open_count() const = 0;
    virtual size_t open_count_for(BotKind kind) const = 0;
    // An open position of the kind on the symbol, ASCII case ignored.
    virtual bool holds_symbol(BotKind kind, std::string_view symbol) const = 0;

    // 0 calm, 1 break, 2 unknown.
    virtual uint8_t btc_regime() const = 0;
    virtual void set_btc_regime(uint8_t regime) = 0;
    // The last live equity read, with the time it was read.
    virtual std::optional<std::pair<double, uint64_t>> cached_equity() const = 0;
    virtual void cache_equity(uint64_t at_ms, double equity) = 0;
    // Start of the UTC day of the last trip; 0 when never.
    virtual uint64_t tripped_day() const = 0;
    // Marks today, stops every signal bot and stores the day.
    virtual void trip_kill_switch() = 0;

    // Close claims: true when the caller now owns the position's close.
    virtual bool claim(std::string_view signal_id, BotKind kind) = 0;
    virtual void release(std::string_view signal_id, BotKind kind) = 0;

    // The terms the user armed the kind with; none while it is not armed.
    virtual std::optional<LiveTerms> armed_terms(BotKind kind) const = 0;
    virtual void pilot_used(BotKind kind) = 0;
    virtual void save_pilot_left(BotKind kind) = 0;
    // Writes again the saves the store refused after a stop or a disarm.
    virtual void retry_unsaved() {}
    virtual void ensure_loop() = 0;
    // An urgent line to the user's Telegram, category "botError" and the like.
    virtual void send_line(std::string_view text, std::string_view category, bool live) = 0;
};

}  // namespace vorlo::bot::engine
