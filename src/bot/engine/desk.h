#pragma once
// What the engine asks of the bot manager beyond the live paths: the book's
// in-memory side (positions, close claims, watch times), pilot counters, the
// loop starter and urgent Telegram lines. The bot manager answers it in the
// app; tests use a recording desk.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bot/engine/live.h"
#include "bot/model/bot_config.h"
#include "bot/model/open_position.h"

namespace vorlo::bot::engine {

class EngineDesk : public LiveDesk {
  public:
    virtual std::optional<BotConfig> config_for(BotKind kind) const = 0;

    virtual bool has_position(std::string_view signal_id, BotKind kind) const = 0;
    virtual void add_position(const model::OpenPosition& p) = 0;
    // Refused when the kind already holds the signal id, or the symbol
    // (ASCII case ignored); decided and added under one hold of the book.
    virtual bool add_position_if_free(const model::OpenPosition& p) = 0;
    virtual bool update_position(const model::OpenPosition& p) = 0;
    virtual void remove_position(std::string_view signal_id, BotKind kind) = 0;
    virtual void mark_watched(std::string_view signal_id, BotKind kind, uint64_t at_ms) = 0;

    // Close claims: true when the caller now owns the position's close.
    virtual bool claim(std::string_view signal_id, BotKind kind) = 0;
    virtual void release(std::string_view signal_id, BotKind kind) = 0;

    virtual void pilot_used(BotKind kind) = 0;
    virtual void save_pilot_left(BotKind kind) = 0;
    virtual void ensure_loop() = 0;
    // An urgent line to the user's Telegram, category "botError" and the like.
    virtual void send_line(std::string_view text, std::string_view category, bool live) = 0;
};

}  // namespace vorlo::bot::engine
