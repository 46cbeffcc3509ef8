#include "bot/strategy/manager/registry.h"

#include <algorithm>
#include <chrono>
#include <span>

#include "platform/clock.h"

namespace vorlo::bot::strategy {

namespace {

constexpr std::string_view kIdAlphabet = "abcdefghijklmnopqrstuvwxyz234567";

http::ClientOptions phase_client_options() {
    http::ClientOptions o;
    o.total_timeout = std::chrono::seconds(8);
    return o;
}

void sort_bots(std::vector<StrategyBot>& v) {
    std::sort(v.begin(), v.end(), [](const StrategyBot& a, const StrategyBot& b) {
        if (a.created_at != b.created_at) return a.created_at < b.created_at;
        return a.id < b.id;
    });
}

}  // namespace

std::string bot_id_from_bytes(const uint8_t (&bytes)[16]) {
    std::string id = "sb_";
    for (size_t i = 0; i < 12; ++i) id += kIdAlphabet[bytes[i] & 31];
    return id;
}

std::string new_bot_id() {
    uint8_t b[16] = {};
    system_random().fill(std::span<uint8_t>(b, sizeof b));
    b[6] = static_cast<uint8_t>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<uint8_t>((b[8] & 0x3f) | 0x80);
    return bot_id_from_bytes(b);
}

StrategyManager::StrategyManager()
    : own_http_(std::make_unique<http::Client>(phase_client_options())),
      transport_(own_http_.get()) {}

StrategyManager::StrategyManager(http::Transport& transport) : transport_(&transport) {}

std::optional<StrategyBot> StrategyManager::bot(const std::string& id) const {
    std::lock_guard lock(mu_);
    auto it = in_.bots.find(id);
    if (it == in_.bots.end()) return std::nullopt;
    return it->second;
}

std::vector<StrategyBot> StrategyManager::bots() const {
    std::vector<StrategyBot> out;
    {
        std::lock_guard lock(mu_);
        out.reserve(in_.bots.size());
        for (const auto& [id, b] : in_.bots) out.push_back(b);
    }
    sort_bots(out);
    return out;
}

void StrategyManager::put_bot(StrategyBot bot) {
    std::lock_guard lock(mu_);
    std::string id = bot.id;
    in_.bots.insert_or_assign(std::move(id), std::move(bot));
}

void StrategyManager::remove_bot(const std::string& id) {
    std::lock_guard lock(mu_);
    in_.bots.erase(id);
    in_.venues.erase(id);
    in_.paused.erase(id);
    in_.resume_refused.erase(id);
    in_.held.erase(id);
    in_.pending_close.erase(id);
    in_.unsaved.erase(id);
}

std::optional<TakenState> StrategyManager::take_state(const std::string& id) {
    std::lock_guard lock(mu_);
    auto it = in_.bots.find(id);
    if (it == in_.bots.end()) return std::nullopt;
    TakenState t{.bot = it->second};
    if (auto c = in_.cycles.find(id); c != in_.cycles.end()) {
        t.cycle = std::move(c->second);
        in_.cycles.erase(c);
    }
    if (auto v = in_.venues.find(id); v != in_.venues.end()) {
        t.venue = std::move(v->second);
        in_.venues.erase(v);
    }
    return t;
}

void StrategyManager::put_state(StrategyBot bot, std::optional<cycle::CycleState> cycle,
                                venue::PaperVenue venue) {
    std::lock_guard lock(mu_);
    const std::string id = bot.id;
    if (cycle)
        in_.cycles.insert_or_assign(id, std::move(*cycle));
    else
        in_.cycles.erase(id);
    in_.venues.insert_or_assign(id, std::move(venue));
    if (bot.archived_at)
        in_.bots.erase(id);
    else
        in_.bots.insert_or_assign(id, std::move(bot));
}

void StrategyManager::load(std::vector<StrategyBot> bots, std::vector<cycle::CycleState> cycles,
                           std::vector<std::pair<std::string, venue::PaperVenue>> venues,
                           std::vector<std::pair<walk::FeedKey, walk::Feed>> feeds) {
    std::lock_guard lock(mu_);
    for (auto& b : bots) {
        if (b.run_state != BotRunState::Dead) b.run_state = BotRunState::Stopped;
        std::string id = b.id;
        in_.bots.insert_or_assign(std::move(id), std::move(b));
    }
    for (auto& c : cycles) {
        if (!c.core.open || !in_.bots.contains(c.core.bot_id)) continue;
        std::string id = c.core.bot_id;
        in_.cycles.insert_or_assign(std::move(id), std::move(c));
    }
    for (auto& [id, v] : venues) in_.venues.insert_or_assign(id, std::move(v));
    for (auto& [key, f] : feeds) in_.feeds.insert_or_assign(key, f);
}

void StrategyManager::resume(const std::string& id, BotRunState stored) {
    std::lock_guard lock(mu_);
    auto it = in_.bots.find(id);
    if (it == in_.bots.end() || it->second.run_state != BotRunState::Stopped) return;
    if (stored == BotRunState::Paused)
        it->second.run_state = BotRunState::Paused;
    else
        it->second.run_state = in_.cycles.contains(id) ? BotRunState::InCycle : BotRunState::Armed;
}

std::vector<StrategyBot> StrategyManager::stop_where(bool breaker_only) {
    std::vector<StrategyBot> out;
    std::lock_guard lock(mu_);
    for (auto& [id, b] : in_.bots) {
        if (!is_active(b.run_state)) continue;
        if (breaker_only && !b.config.portfolio_breaker) continue;
        b.run_state = BotRunState::Stopped;
        out.push_back(b);
    }
    return out;
}

void StrategyManager::set_paused(const std::string& id, std::optional<std::string> reason) {
    std::lock_guard lock(mu_);
    in_.resume_refused.erase(id);
    if (reason)
        in_.paused.insert_or_assign(id, std::move(*reason));
    else
        in_.paused.erase(id);
}

void StrategyManager::set_resume_refused(const std::string& id, std::string reason) {
    std::lock_guard lock(mu_);
    in_.paused.insert_or_assign(id, std::move(reason));
    in_.resume_refused.insert(id);
}

std::optional<StrategyBot> StrategyManager::resume_refused_bot(const std::string& id) const {
    std::lock_guard lock(mu_);
    if (!in_.resume_refused.contains(id)) return std::nullopt;
    auto it = in_.bots.find(id);
    if (it == in_.bots.end()) return std::nullopt;
    return it->second;
}

void StrategyManager::set_held(const std::string& id, std::optional<std::string> reason) {
    std::lock_guard lock(mu_);
    if (reason)
        in_.held.insert_or_assign(id, std::move(*reason));
    else
        in_.held.erase(id);
}

std::optional<std::string> StrategyManager::paused_reason(const std::string& id) const {
    std::lock_guard lock(mu_);
    auto it = in_.paused.find(id);
    if (it == in_.paused.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> StrategyManager::held_reason(const std::string& id) const {
    std::lock_guard lock(mu_);
    auto it = in_.held.find(id);
    if (it == in_.held.end()) return std::nullopt;
    return it->second;
}

bool StrategyManager::any_active() const {
    std::lock_guard lock(mu_);
    if (!in_.cycles.empty()) return true;
    return std::any_of(in_.bots.begin(), in_.bots.end(),
                       [](const auto& e) { return is_active(e.second.run_state); });
}

std::vector<model::StrategyKind> StrategyManager::running_kinds() const {
    bool dca = false, grid = false;
    {
        std::lock_guard lock(mu_);
        for (const auto& [id, b] : in_.bots) {
            if (!is_active(b.run_state)) continue;
            (b.config.kind() == model::StrategyKind::Dca ? dca : grid) = true;
        }
    }
    std::vector<model::StrategyKind> out;
    if (dca) out.push_back(model::StrategyKind::Dca);
    if (grid) out.push_back(model::StrategyKind::Grid);
    return out;
}

bool StrategyManager::has_open_cycle(const std::string& id) const {
    std::lock_guard lock(mu_);
    return in_.cycles.contains(id);
}

size_t StrategyManager::open_cycle_count() const {
    std::lock_guard lock(mu_);
    return in_.cycles.size();
}

std::vector<double> StrategyManager::open_cycle_notionals() const {
    std::vector<double> out;
    std::lock_guard lock(mu_);
    for (const auto& [id, c] : in_.cycles) {
        if (const auto* d = c.dca())
            out.push_back(d->n);
        else if (const auto* g = c.grid())
            out.push_back(std::abs(g->pos) * g->a);
    }
    return out;
}

std::vector<CycleSnapshot> StrategyManager::open_cycle_snapshots() const {
    std::vector<CycleSnapshot> out;
    {
        std::lock_guard lock(mu_);
        for (const auto& [id, c] : in_.cycles) {
            auto b = in_.bots.find(id);
            if (b == in_.bots.end()) continue;
            std::optional<double> mark;
            if (auto f = mark_of(in_, b->second)) mark = f->mark;
            out.push_back(CycleSnapshot{.bot = b->second, .cycle = c, .mark = mark});
        }
    }
    std::sort(out.begin(), out.end(), [](const CycleSnapshot& a, const CycleSnapshot& b) {
        if (a.bot.created_at != b.bot.created_at) return a.bot.created_at < b.bot.created_at;
        return a.bot.id < b.bot.id;
    });
    return out;
}

std::optional<uint64_t> StrategyManager::cycle_last_close_ms(const std::string& id) const {
    std::lock_guard lock(mu_);
    auto it = in_.cycles.find(id);
    if (it == in_.cycles.end()) return std::nullopt;
    return it->second.core.last_bar_close_ms;
}

std::optional<LiveTarget> StrategyManager::live_target(const std::string& id) const {
    std::lock_guard lock(mu_);
    auto it = in_.cycles.find(id);
    if (it == in_.cycles.end() || !it->second.core.open) return std::nullopt;
    const auto& c = it->second;
    LiveTarget t{.signed_qty = cycle::position(c), .seq = c.core.seq};
    if (auto stop = c.protective_stop_exit()) t.stop_price = stop->price;
    return t;
}

std::optional<model::ExitReason> StrategyManager::live_stop_exit(const std::string& id) const {
    std::lock_guard lock(mu_);
    auto it = in_.cycles.find(id);
    if (it == in_.cycles.end() || !it->second.core.open) return std::nullopt;
    if (auto stop = it->second.protective_stop_exit()) return stop->reason;
    return std::nullopt;
}

std::vector<model::SimOrder> StrategyManager::open_orders(const std::string& id) const {
    std::lock_guard lock(mu_);
    auto it = in_.venues.find(id);
    if (it == in_.venues.end()) return {};
    return it->second.orders();
}

std::optional<walk::Feed> StrategyManager::mark_of(const Inner& in, const StrategyBot& bot) {
    auto it = in.feeds.find(walk::FeedKey{bot.config.market, bot.config.symbol});
    if (it == in.feeds.end() || !(it->second.mark > 0)) return std::nullopt;
    return it->second;
}

std::optional<walk::Feed> StrategyManager::feed(model::MarketKind market,
                                                const std::string& symbol) const {
    std::lock_guard lock(mu_);
    auto it = in_.feeds.find(walk::FeedKey{market, symbol});
    if (it == in_.feeds.end()) return std::nullopt;
    return it->second;
}

void StrategyManager::set_feed(model::MarketKind market, const std::string& symbol,
                               walk::Feed feed) {
    std::lock_guard lock(mu_);
    in_.feeds.insert_or_assign(walk::FeedKey{market, symbol}, feed);
}

void StrategyManager::mark_pending_close(const std::string& id, model::ExitReason reason) {
    std::lock_guard lock(mu_);
    in_.pending_close.insert_or_assign(id, reason);
}

bool StrategyManager::clear_pending_close(const std::string& id) {
    std::lock_guard lock(mu_);
    return in_.pending_close.erase(id) > 0;
}

std::vector<std::pair<std::string, model::ExitReason>> StrategyManager::pending_closes() const {
    std::lock_guard lock(mu_);
    return {in_.pending_close.begin(), in_.pending_close.end()};
}

bool StrategyManager::compact_due(uint64_t now_ms) {
    std::lock_guard lock(mu_);
    const uint64_t elapsed = now_ms > in_.last_compact_ms ? now_ms - in_.last_compact_ms : 0;
    if (elapsed < kCompactEveryMs) return false;
    in_.last_compact_ms = now_ms;
    return true;
}

walk::Batch StrategyManager::take_unwritten(const std::string& id) {
    std::lock_guard lock(mu_);
    auto it = in_.unwritten.find(id);
    if (it == in_.unwritten.end()) return {};
    walk::Batch out = std::move(it->second);
    in_.unwritten.erase(it);
    return out;
}

void StrategyManager::keep_unwritten(const std::string& id, walk::Batch rows) {
    if (rows.empty()) return;
    std::lock_guard lock(mu_);
    in_.unwritten.insert_or_assign(id, std::move(rows));
}

void StrategyManager::set_unsaved(const std::string& id, bool unsaved) {
    std::lock_guard lock(mu_);
    if (unsaved)
        in_.unsaved.insert(id);
    else
        in_.unsaved.erase(id);
}

std::vector<std::string> StrategyManager::unsaved_ids() const {
    std::lock_guard lock(mu_);
    std::set<std::string> ids = in_.unsaved;
    for (const auto& [id, rows] : in_.unwritten) ids.insert(id);
    return {ids.begin(), ids.end()};
}

}  // namespace vorlo::bot::strategy
