#include "exchange/ticket_store.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vorlo::exchange {

void keep_tickets_in_store(OwnTickets& tickets, store::StoreManager& store, const DataDir& data_dir,
                           const Clock& clock, TicketsSetAside set_aside) {
    const auto& dir = data_dir.path();
    if (!dir) return;
    struct Pending {
        std::mutex mu;
        bool read = false;                 // the stored tickets are in memory
        std::optional<std::string> aside;  // unreadable, not yet kept aside
    };
    auto pending = std::make_shared<Pending>();
    std::optional<std::string> stored;
    if (auto text = store.get_meta(*dir, kOwnTicketsMetaKey); text.ok()) {
        stored = *text;
        pending->read = true;
    }
    auto aside_key = [&clock] {
        return std::string(kOwnTicketsMetaKey) + ".unreadable." + std::to_string(wall_ms(clock));
    };
    auto saver = [&tickets, &store, &data_dir, &clock, pending, aside_key,
                  set_aside](std::string text) {
        const auto& dir = data_dir.path();
        if (!dir) return false;
        std::lock_guard lk(pending->mu);
        if (!pending->read) {
            auto again = store.get_meta(*dir, kOwnTicketsMetaKey);
            if (!again.ok()) return false;
            if (*again && !tickets.merge(**again, clock.now_ms())) pending->aside = **again;
            pending->read = true;
            text = tickets.to_text();
        }
        if (pending->aside) {
            const std::string key = aside_key();
            if (!store.set_meta(*dir, key, *pending->aside).ok()) return false;
            pending->aside.reset();
            if (set_aside) set_aside(key);
        }
        return store.set_meta(*dir, kOwnTicketsMetaKey, text).ok();
    };
    if (tickets.install(stored, std::move(saver), clock.now_ms())) return;
    // Kept aside and said at once; when that cannot be written, before the
    // next save writes over it.
    const std::string key = aside_key();
    if (!store.set_meta(*dir, key, *stored).ok()) {
        std::lock_guard lk(pending->mu);
        pending->aside = *stored;
        return;
    }
    (void)store.delete_meta(*dir, kOwnTicketsMetaKey);
    if (set_aside) set_aside(key);
}

}  // namespace vorlo::exchange
