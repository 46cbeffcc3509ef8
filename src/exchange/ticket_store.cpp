#include "exchange/ticket_store.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/json_reader.h"

namespace vorlo::exchange {

void keep_tickets_in_store(OwnTickets& tickets, store::StoreManager& store, const DataDir& data_dir,
                           const Clock& clock, TicketsSetAside set_aside) {
    const auto& dir = data_dir.path();
    if (!dir) return;
    (void)keep_part_in_store(tickets, store, data_dir, clock);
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
    if (tickets.install(stored, std::move(saver), clock.now_ms())) {
        // What it records of the parts the ids are written under is kept
        // at once: a part list lost before the next ticket still restores.
        if (stored && *stored != tickets.to_text()) (void)tickets.resave();
        return;
    }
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

std::optional<std::string> keep_part_in_store(OwnTickets& tickets, store::StoreManager& store,
                                              const DataDir& data_dir, const Clock& clock) {
    if (!data_dir.path()) return std::nullopt;
    auto note = std::make_shared<std::optional<std::string>>();
    // The stored tickets, as far as they read: the parts they were saved
    // with, and whether this install wrote ids before.
    auto tickets_record = [&store, &data_dir]() -> std::optional<OwnTickets::Stored> {
        const auto& dir = data_dir.path();
        if (!dir) return std::nullopt;
        auto text = store.get_meta(*dir, kOwnTicketsMetaKey);
        if (!text.ok() || !*text) return std::nullopt;
        auto read = OwnTickets::from_text(**text);
        if (!read) return std::nullopt;
        return std::move(*read);
    };
    auto load = [&store, &data_dir, &clock, &tickets, note,
                 tickets_record]() -> std::optional<std::vector<IdPart>> {
        const auto& dir = data_dir.path();
        if (!dir) return std::nullopt;
        auto text = store.get_meta(*dir, kIdPartsMetaKey);
        if (!text.ok()) return std::nullopt;
        std::vector<IdPart> parts;
        if (*text) {
            if (auto read = json::read_text<std::vector<IdPart>>(**text)) {
                parts = std::move(*read);
            } else {
                // Never saved over unseen: without its copy, nothing new is stored.
                const std::string key =
                    std::string(kIdPartsMetaKey) + ".unreadable." + std::to_string(wall_ms(clock));
                if (!store.set_meta(*dir, key, **text).ok()) return std::nullopt;
                *note = key;
            }
        }
        if (*note) return parts;
        // A list without the part the stored tickets' ids were written under
        // (none, [], [0], another's) is said: the tickets' record gives it
        // back, or, where it kept none, the ids of the tickets made before
        // are read by their tickets alone.
        auto record = tickets_record();
        if (!record) return parts;
        const bool named = std::any_of(parts.begin(), parts.end(), [](IdPart p) { return p; });
        if (!record->parts.empty()) {
            if (std::find(parts.begin(), parts.end(), record->parts.front()) == parts.end())
                *note = kIdPartsMetaKey;
            return parts;
        }
        const bool wrote = !record->entries.empty() ||
                           std::any_of(record->tickets.begin(), record->tickets.end(),
                                       [](const auto& t) { return !t.second.empty(); });
        if (wrote && !named) {
            tickets.parts_lost(clock.now_ms());
            *note = kIdPartsMetaKey;
        }
        return parts;
    };
    auto save = [&store, &data_dir](const std::vector<IdPart>& parts) {
        const auto& dir = data_dir.path();
        return dir && store.set_meta(*dir, kIdPartsMetaKey, Json(parts).dump()).ok();
    };
    auto recorded = [tickets_record] {
        auto record = tickets_record();
        return record ? record->parts : std::vector<IdPart>{};
    };
    tickets.keep_parts(
        OwnTickets::PartStore{std::move(load), std::move(save), std::move(recorded)});
    return *note;
}

}  // namespace vorlo::exchange
