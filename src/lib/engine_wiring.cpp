#include "lib/engine_wiring.h"

#include "bot/engine/pnl.h"
#include "bot/engine/tv_trade.h"

namespace vorlo {

using bot::BotKind;
using bot::model::OpenPosition;

std::optional<bot::engine::Credential> BotDesk::credential(std::string_view exchange_id) {
    return vault_.credential(exchange_id);
}
std::vector<OpenPosition> BotDesk::positions_snapshot() const {
    return bots_.positions_snapshot();
}
uint64_t BotDesk::pilot_left(BotKind kind) const {
    return bots_.pilot_left(kind);
}
void BotDesk::push_skip(std::string_view symbol, std::string_view code,
                        std::optional<std::string> detail) {
    bots_.push_skip(symbol, code, std::move(detail));
}
void BotDesk::skip_once(BotKind kind, std::string_view key, std::string_view symbol,
                        std::string_view code, std::optional<std::string> detail) {
    bots_.skip_once(kind, std::string(key), symbol, code, std::move(detail));
}
uint64_t BotDesk::vault_reset_at() const {
    return bots_.vault_reset_at();
}
std::optional<bot::BotConfig> BotDesk::config_for(BotKind kind) const {
    return bots_.config_for(kind);
}
std::optional<bot::BotConfig> BotDesk::running_config(BotKind kind) const {
    return bots_.running_config(kind);
}
bool BotDesk::any_running() const {
    return bots_.any_running();
}
bool BotDesk::has_position(std::string_view signal_id, BotKind kind) const {
    return bots_.has_position(std::string(signal_id), kind);
}
void BotDesk::add_position(const OpenPosition& p) {
    bots_.add_position(p);
}
bool BotDesk::add_position_if_free(const OpenPosition& p) {
    return bots_.add_position_if_free(p);
}
bool BotDesk::update_position(const OpenPosition& p) {
    return bots_.update_position(p);
}
void BotDesk::remove_position(std::string_view signal_id, BotKind kind) {
    bots_.remove_position(std::string(signal_id), kind);
}
void BotDesk::mark_watched(std::string_view signal_id, BotKind kind, uint64_t at_ms) {
    bots_.mark_watched(std::string(signal_id), kind, at_ms);
}
bool BotDesk::watched_recently(std::string_view signal_id, BotKind kind, uint64_t now_ms) const {
    return bots_.watched_recently(std::string(signal_id), kind, now_ms);
}
void BotDesk::record_mark(const OpenPosition& p, uint64_t at_ms, double price) {
    bots_.record_mark(p, at_ms, price);
}
size_t BotDesk::open_count() const {
    return bots_.open_count();
}
size_t BotDesk::open_count_for(BotKind kind) const {
    return bots_.open_count_for(kind);
}
bool BotDesk::holds_symbol(BotKind kind, std::string_view symbol) const {
    return bots_.holds_symbol(kind, symbol);
}
uint8_t BotDesk::btc_regime() const {
    return bots_.btc_regime();
}
void BotDesk::set_btc_regime(uint8_t regime) {
    bots_.set_btc_regime(regime);
}
std::optional<std::pair<double, uint64_t>> BotDesk::cached_equity() const {
    return bots_.cached_equity();
}
void BotDesk::cache_equity(uint64_t at_ms, double equity) {
    bots_.cache_equity(at_ms, equity);
}
uint64_t BotDesk::tripped_day() const {
    return bots_.tripped_day();
}
void BotDesk::trip_kill_switch() {
    bots_.trip_kill_switch();
}
bool BotDesk::claim(std::string_view signal_id, BotKind kind) {
    return bots_.close_claims().claim(std::string(signal_id), kind);
}
void BotDesk::release(std::string_view signal_id, BotKind kind) {
    bots_.close_claims().release(std::string(signal_id), kind);
}
void BotDesk::pilot_used(BotKind kind) {
    bots_.pilot_used(kind);
}
void BotDesk::save_pilot_left(BotKind kind) {
    bots_.save_pilot_left(kind);
}

void BotDesk::retry_unsaved() {
    bots_.retry_unsaved();
}
void BotDesk::ensure_loop() {
    bots_.ensure_loop();
}

void EngineOfBots::start_loop(std::shared_ptr<bot::LoopStop> stop) {
    engine_.start_loop(runtime_, [stop] { return stop && stop->stop.load(); });
}
void EngineOfBots::close_now(const std::string& signal_id, const std::string& reason,
                             BotKind kind) {
    engine_.closer().close_now(signal_id, kind, reason);
}
Result<std::vector<BotKind>> EngineOfBots::inflight_kinds() {
    auto records = engine_.journal().load();
    if (!records.ok()) return Result<std::vector<BotKind>>::err(records.error());
    std::vector<BotKind> kinds;
    for (const auto& r : *records) kinds.push_back(r.planned.bot_kind);
    return kinds;
}
size_t EngineOfBots::leftovers_for(BotKind kind) {
    return engine_.leftovers().count_for(kind);
}
size_t EngineOfBots::inflight_active() {
    return engine_.journal().active_count();
}
void EngineOfBots::set_closing() {
    engine_.journal().set_closing();
}
double EngineOfBots::unrealized_net_pnl_pct(const OpenPosition& position, double price) {
    return bot::engine::unrealized_net_pnl_pct(position, price);
}
Result<bot::BotConfig> EngineOfBots::normalize_config(const std::optional<bot::BotConfig>& saved,
                                                      bot::BotConfig config) {
    return bot::engine::normalize_config(saved, std::move(config), [](std::string_view p) {
        return bot::engine::tv_passphrase::hash(p);
    });
}

}  // namespace vorlo
