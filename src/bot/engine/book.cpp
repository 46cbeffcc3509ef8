#include "bot/engine/book.h"

#include <cstdio>

namespace vorlo::bot::engine {

uint64_t PositionBook::now_ms() const {
    const int64_t now = clock_.now_ms();
    return now > 0 ? static_cast<uint64_t>(now) : 0;
}

std::optional<PositionBook::Queued> PositionBook::rewrite_of(const model::OpenPosition& p) {
    Json j;
    to_json(j, p);
    try {
        return Queued{{{p.signal_id, std::string(p.bot_kind.text()), j.dump(),
                        static_cast<int64_t>(now_ms())},
                       std::nullopt},
                      p.symbol};
    } catch (const std::exception& e) {
        desk_.push_skip(p.symbol, "storeWriteFailed", std::string(e.what()));
        return std::nullopt;
    }
}

void PositionBook::enqueue(Queued q) {
    std::lock_guard lk(queue_mu_);
    queue_.push_back(std::move(q));
}

std::vector<PositionBook::Queued> PositionBook::take_queue() {
    std::lock_guard lk(queue_mu_);
    std::vector<Queued> out;
    out.swap(queue_);
    return out;
}

void PositionBook::keep_unsettled(Unsettled u, const std::string& why) {
    desk_.push_skip(u.symbol, "storeWriteFailed", why);
    std::fprintf(stderr, "vorlo: trade %s of %s kept to be stored again: %s\n", u.signal_id.c_str(),
                 u.bot_kind.c_str(), why.c_str());
    std::lock_guard lk(mu_);
    unsettled_.push_back(std::move(u));
}

bool PositionBook::write_all(const std::vector<Queued>& writes) {
    if (writes.empty()) return true;
    auto dir = data_dir_.path();
    if (dir.ok() && writes.size() > 1) {
        std::vector<store::BookWrite> all;
        all.reserve(writes.size());
        for (const auto& q : writes) all.push_back(q.write);
        if (store_.write_book(*dir, all).ok()) return true;
    }
    // One at a time, so one bad write costs only itself.
    bool last = true;
    for (const auto& q : writes) {
        const auto& row = q.write.row;
        Status st = dir.ok() ? Status{} : Status{Err{dir.error()}};
        if (st.ok() && q.write.settle)
            st = store_.settle_close(*dir, *q.write.settle, row.signal_id, row.bot_kind);
        else if (st.ok())
            st =
                store_.upsert_position(*dir, row.signal_id, row.bot_kind, row.body, row.updated_at);
        last = st.ok();
        if (last) continue;
        if (q.write.settle)
            keep_unsettled({*q.write.settle, row.signal_id, row.bot_kind, q.symbol}, st.error());
        else
            desk_.push_skip(q.symbol, "storeWriteFailed", st.error());
    }
    return last;
}

bool PositionBook::persist_position(const model::OpenPosition& p) {
    auto q = rewrite_of(p);
    if (!q) return false;
    std::lock_guard w(write_mu_);
    auto writes = take_queue();
    writes.push_back(std::move(*q));
    return write_all(writes);
}

void PositionBook::persist_later(const model::OpenPosition& p) {
    if (auto q = rewrite_of(p)) enqueue(std::move(*q));
}

void PositionBook::flush() {
    std::lock_guard w(write_mu_);
    write_all(take_queue());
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

std::optional<std::string> PositionBook::settle_locked(const Unsettled& u) {
    write_all(take_queue());
    auto dir = data_dir_.path();
    if (!dir.ok()) return dir.error();
    auto st = store_.settle_close(*dir, u.record, u.signal_id, u.bot_kind);
    if (!st.ok()) return st.error();
    return std::nullopt;
}

void PositionBook::close_with_record(const model::OpenPosition& p, const store::TradeRecord& record,
                                     bool later) {
    enqueue({{{p.signal_id, std::string(p.bot_kind.text()), {}, 0}, record}, p.symbol});
    if (!later) flush();
    desk_.remove_position(p.signal_id, p.bot_kind);
}

void PositionBook::retry_unsettled() {
    // Held throughout: a close taken out of the list is in the store or back
    // in the list before anyone counts the day again.
    std::lock_guard w(write_mu_);
    std::vector<Unsettled> work;
    {
        std::lock_guard lk(mu_);
        work.swap(unsettled_);
    }
    std::vector<Unsettled> still;
    for (auto& u : work)
        if (settle_locked(u)) still.push_back(std::move(u));
    std::lock_guard lk(mu_);
    unsettled_.insert(unsettled_.begin(), std::make_move_iterator(still.begin()),
                      std::make_move_iterator(still.end()));
}

size_t PositionBook::unsettled() const {
    std::lock_guard lk(mu_);
    return unsettled_.size();
}

Result<double> PositionBook::pnl_closed_since(bool live, uint64_t since) {
    // No write of the book runs meanwhile: a close is queued, kept or stored.
    std::lock_guard w(write_mu_);
    double unbooked = 0;
    const auto count = [&](const store::TradeRecord& t) {
        if (t.live == live && t.closed_at >= since) unbooked += t.pnl_quote;
    };
    {
        std::lock_guard lk(queue_mu_);
        for (const auto& q : queue_)
            if (q.write.settle) count(*q.write.settle);
    }
    {
        std::lock_guard lk(mu_);
        for (const auto& u : unsettled_) count(u.record);
    }
    auto dir = data_dir_.path();
    if (!dir) return Err{dir.error()};
    VORLO_ASSIGN_OR_RETURN(double stored, store_.today_pnl(*dir, live));
    return stored + unbooked;
}

}  // namespace vorlo::bot::engine
