/*
 * Keeps what the Pine bot must remember from one tick to the next, behind one mutex. A run ends in
 * ran() or failed(), which rewrite the symbol's status, while mark_done() and is_done() keep a bar
 * from being handled twice. The halt reason lives in memory and in the store: halted() loads it on
 * first use, set_halt() writes both. The mutex is not recursive, so a callback given to locked()
 * must not call the manager's own locking methods.
 */
#include "bot/pinebot/manager.h"

#include <cmath>

namespace vorlo::bot::pinebot {

std::string halt_reason() {
    return err_code("pineHalted", std::to_string(kHaltCount));
}

// The caller holds the lock and uses the reference only while it does. Only a fresh entry gets its
// name written, so an existing status is kept.
PineSymbolStatus& PineManager::Inner::entry(const std::string& symbol) {
    auto [it, fresh] = status.try_emplace(symbol);
    if (fresh) it->second.symbol = symbol;
    return it->second;
}

namespace {

http::ClientOptions feed_options() {
    http::ClientOptions o;
    o.total_timeout = std::chrono::seconds(10);
    return o;
}

}  // namespace

PineManager::PineManager(store::StoreManager& store, const DataDir& data_dir,
                         http::Transport* transport)
    : store_(store), data_dir_(data_dir), client_(feed_options()), transport_(transport) {}

void PineManager::ran(const std::string& symbol, uint64_t bar_time, uint64_t bars_used,
                      uint64_t run_ms, std::vector<FiredTrigger> fired, uint64_t now) {
    std::lock_guard lk(mu_);
    auto& s = inner_.entry(symbol);
    s.last_run_at = now;
    s.last_bar_time = bar_time;
    s.bars_used = bars_used;
    s.run_ms = run_ms;
    s.last_fired = std::move(fired);
    // A good run wipes the error and note left by earlier bars.
    s.last_error.reset();
    s.last_note.reset();
}

void PineManager::note(const std::string& symbol, std::string text) {
    std::lock_guard lk(mu_);
    inner_.entry(symbol).last_note = std::move(text);
}

void PineManager::failed(const std::string& symbol, const PineRunError& error) {
    std::lock_guard lk(mu_);
    auto& s = inner_.entry(symbol);
    s.last_run_at = error.at_ms;
    s.last_bar_time = error.bar_time;
    // Drops the triggers of the last good run; bars_used and run_ms keep their old values.
    s.last_fired.clear();
    s.last_note.reset();
    s.last_error = error;
}

std::string PineManager::title(std::string_view script_hash, const std::string& trigger_id) const {
    std::lock_guard lk(mu_);
    // Titles belong to one script hash; after a script change the answer is empty until
    // ensure_titles() has stored the new set.
    if (!inner_.titles || inner_.titles->first != script_hash) return {};
    auto it = inner_.titles->second.find(trigger_id);
    return it == inner_.titles->second.end() ? std::string() : it->second;
}

std::optional<std::string> PineManager::halted() {
    {
        std::lock_guard lk(mu_);
        if (inner_.halted) return *inner_.halted;
    }
    std::optional<std::string> reason;
    if (auto dir = data_dir_.path(); dir)
        if (auto v = store_.get_meta(*dir, std::string(kHaltedKey)); v && *v && !(*v)->empty())
            reason = **v;
    std::lock_guard lk(mu_);
    // A halt set while the store was read is newer than what was read.
    if (!inner_.halted) inner_.halted = reason;
    return *inner_.halted;
}

void PineManager::set_halt(std::optional<std::string> reason) {
    {
        // Memory changes before the store write, so other threads see the new state without
        // waiting for the store.
        std::lock_guard lk(mu_);
        inner_.halted = reason;
        if (!reason) inner_.failed_in_a_row = 0;
    }
    if (auto dir = data_dir_.path(); dir)
        (void)store_.set_meta(*dir, std::string(kHaltedKey), reason.value_or(""));
}

bool PineManager::is_done(const std::string& symbol, std::string_view script_hash,
                          uint64_t bar_close_ms) const {
    std::lock_guard lk(mu_);
    auto it = inner_.done.find(symbol);
    // There is one record per symbol, so a new bar or an edited script no longer matches and
    // counts as not handled.
    return it != inner_.done.end() && it->second.first == script_hash &&
           it->second.second == bar_close_ms;
}

void PineManager::mark_done(const std::string& symbol, std::string script_hash,
                            uint64_t bar_close_ms) {
    std::lock_guard lk(mu_);
    inner_.done[symbol] = {std::move(script_hash), bar_close_ms};
}

std::vector<PineSymbolStatus> PineManager::statuses(const std::vector<std::string>& symbols) const {
    std::lock_guard lk(mu_);
    std::vector<PineSymbolStatus> out;
    out.reserve(symbols.size());
    for (const auto& sym : symbols) {
        auto it = inner_.status.find(sym);
        out.push_back(it != inner_.status.end() ? it->second : PineSymbolStatus{.symbol = sym});
    }
    return out;
}

uint32_t PineManager::failed_in_a_row() const {
    std::lock_guard lk(mu_);
    return inner_.failed_in_a_row;
}

void on_start(PineManager& manager) {
    // halted() also loads a reason saved by an earlier run of the program, so that one is cleared
    // too.
    if (manager.halted()) manager.set_halt(std::nullopt);
}

}  // namespace vorlo::bot::pinebot
