#include "bot/engine/book.h"

#include <cstdio>

namespace vorlo::bot::engine {

uint64_t PositionBook::now_ms() const {
    const int64_t now = clock_.now_ms();
    return now > 0 ? static_cast<uint64_t>(now) : 0;
}

bool PositionBook::persist_position(const model::OpenPosition& p) {
    auto dir = data_dir_.path();
    if (!dir.ok()) {
        desk_.push_skip(p.symbol, "storeWriteFailed", dir.error());
        return false;
    }
    Json j;
    to_json(j, p);
    std::string body;
    try {
        body = j.dump();
    } catch (const std::exception& e) {
        desk_.push_skip(p.symbol, "storeWriteFailed", std::string(e.what()));
        return false;
    }
    auto st = store_.upsert_position(*dir, p.signal_id, std::string(p.bot_kind.text()), body,
                                     static_cast<int64_t>(now_ms()));
    if (!st.ok()) {
        desk_.push_skip(p.symbol, "storeWriteFailed", st.error());
        return false;
    }
    return true;
}

bool PositionBook::open_position(const model::OpenPosition& p) {
    if (!persist_position(p)) return false;
    desk_.mark_watched(p.signal_id, p.bot_kind, now_ms());
    desk_.add_position(p);
    return true;
}

bool PositionBook::open_position_if_free(const model::OpenPosition& p) {
    if (!desk_.add_position_if_free(p)) return false;
    desk_.mark_watched(p.signal_id, p.bot_kind, now_ms());
    if (persist_position(p)) return true;
    // Not stored: not opened, and nothing left half-open in memory.
    desk_.remove_position(p.signal_id, p.bot_kind);
    return false;
}

std::optional<std::string> PositionBook::settle(const Unsettled& u) {
    auto dir = data_dir_.path();
    if (!dir.ok()) return dir.error();
    auto st = store_.settle_close(*dir, u.record, u.signal_id, u.bot_kind);
    if (!st.ok()) return st.error();
    return std::nullopt;
}

void PositionBook::close_with_record(const model::OpenPosition& p,
                                     const store::TradeRecord& record) {
    Unsettled u{record, p.signal_id, std::string(p.bot_kind.text()), p.symbol};
    if (auto failed = settle(u)) {
        desk_.push_skip(p.symbol, "storeWriteFailed", *failed);
        std::fprintf(stderr, "vorlo: trade %s of %s kept to be stored again: %s\n",
                     p.signal_id.c_str(), u.bot_kind.c_str(), failed->c_str());
        std::lock_guard lk(mu_);
        unsettled_.push_back(std::move(u));
    }
    desk_.remove_position(p.signal_id, p.bot_kind);
}

void PositionBook::retry_unsettled() {
    std::vector<Unsettled> work;
    {
        std::lock_guard lk(mu_);
        work.swap(unsettled_);
    }
    std::vector<Unsettled> still;
    for (auto& u : work)
        if (settle(u)) still.push_back(std::move(u));
    std::lock_guard lk(mu_);
    unsettled_.insert(unsettled_.begin(), std::make_move_iterator(still.begin()),
                      std::make_move_iterator(still.end()));
}

size_t PositionBook::unsettled() const {
    std::lock_guard lk(mu_);
    return unsettled_.size();
}

}  // namespace vorlo::bot::engine
