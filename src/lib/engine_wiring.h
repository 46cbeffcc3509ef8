#pragma once
// The engine joined to the bot manager: the engine's questions answered by
// the registry and the vault, and the registry's engine link answered by the
// engine (its loop, closes, journal, leftovers, P&L rule and the TradingView
// settings' passphrase hashing).
#include <functional>
#include <memory>

#include "bot/engine/desk.h"
#include "bot/engine/engine.h"
#include "bot/manager/manager.h"
#include "platform/runtime.h"
#include "vault/manager.h"

namespace vorlo {

class BotDesk final : public bot::engine::EngineDesk {
  public:
    using Lines = std::function<void(std::string_view text, std::string_view category, bool live)>;
    BotDesk(bot::BotManager& bots, vault::VaultManager& vault, Lines lines = {})
        : bots_(bots), vault_(vault), lines_(std::move(lines)) {}

    std::optional<bot::engine::Credential> credential(std::string_view exchange_id) override;
    std::vector<bot::model::OpenPosition> positions_snapshot() const override;
    bool mirror_owns_symbol(std::string_view symbol) const override {
        return mirror_owns_ && mirror_owns_(symbol);
    }
    // A live strategy mirror trades the symbol; set once before any tick.
    void set_mirror_owns(std::function<bool(std::string_view)> owns) {
        mirror_owns_ = std::move(owns);
    }
    uint64_t pilot_left(bot::BotKind kind) const override;
    void push_skip(std::string_view symbol, std::string_view code,
                   std::optional<std::string> detail) override;
    void skip_once(bot::BotKind kind, std::string_view key, std::string_view symbol,
                   std::string_view code, std::optional<std::string> detail) override;
    uint64_t vault_reset_at() const override;
    std::optional<bot::BotConfig> config_for(bot::BotKind kind) const override;
    std::optional<bot::BotConfig> running_config(bot::BotKind kind) const override;
    bool any_running() const override;
    bool has_position(std::string_view signal_id, bot::BotKind kind) const override;
    void add_position(const bot::model::OpenPosition& p) override;
    bool add_position_if_free(const bot::model::OpenPosition& p) override;
    bool update_position(const bot::model::OpenPosition& p) override;
    void remove_position(std::string_view signal_id, bot::BotKind kind) override;
    void mark_watched(std::string_view signal_id, bot::BotKind kind, uint64_t at_ms) override;
    bool watched_recently(std::string_view signal_id, bot::BotKind kind,
                          uint64_t now_ms) const override;
    void record_mark(const bot::model::OpenPosition& p, uint64_t at_ms, double price) override;
    size_t open_count() const override;
    size_t open_count_for(bot::BotKind kind) const override;
    bool holds_symbol(bot::BotKind kind, std::string_view symbol) const override;
    uint8_t btc_regime() const override;
    void set_btc_regime(uint8_t regime) override;
    std::optional<std::pair<double, uint64_t>> cached_equity() const override;
    void cache_equity(uint64_t at_ms, double equity) override;
    uint64_t tripped_day() const override;
    void trip_kill_switch() override;
    bool claim(std::string_view signal_id, bot::BotKind kind) override;
    void release(std::string_view signal_id, bot::BotKind kind) override;
    std::optional<bot::LiveTerms> armed_terms(bot::BotKind kind) const override {
        return bots_.armed_terms(kind);
    }
    void pilot_used(bot::BotKind kind) override;
    void save_pilot_left(bot::BotKind kind) override;
    void retry_unsaved() override;
    void ensure_loop() override;
    // Queued for Telegram; the tick never waits on it.
    void send_line(std::string_view text, std::string_view category, bool live) override {
        if (lines_) lines_(text, category, live);
    }

  private:
    bot::BotManager& bots_;
    vault::VaultManager& vault_;
    std::function<bool(std::string_view)> mirror_owns_;
    Lines lines_;
};

class EngineOfBots final : public bot::EngineLink {
  public:
    EngineOfBots(bot::engine::Engine& engine, Runtime& runtime)
        : engine_(engine), runtime_(runtime) {}
    void start_loop(std::shared_ptr<bot::LoopStop> stop) override;
    void close_now(const std::string& signal_id, const std::string& reason,
                   bot::BotKind kind) override;
    Result<std::vector<bot::BotKind>> inflight_kinds() override;
    size_t leftovers_for(bot::BotKind kind) override;
    size_t inflight_active() override;
    void set_closing() override;
    double unrealized_net_pnl_pct(const bot::OpenPosition& position, double price) override;
    Result<bot::BotConfig> normalize_config(const std::optional<bot::BotConfig>& saved,
                                            bot::BotConfig config) override;

  private:
    bot::engine::Engine& engine_;
    Runtime& runtime_;
};

}  // namespace vorlo
