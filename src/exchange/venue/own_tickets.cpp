#include "exchange/venue/own_tickets.h"

#include <algorithm>

#include "exchange/venue/caps.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "platform/json_reader.h"

namespace vorlo::exchange {

namespace {

// The entries', parts' and lost part's members of the stored text: no
// owner is named so.
constexpr std::string_view kEntriesKey = "oe";
constexpr std::string_view kPartsKey = "pt";
constexpr std::string_view kPartsLostKey = "pl";

bool before_cutoff(int64_t made_ms, int64_t now_ms) {
    return made_ms < now_ms - kOwnTicketKeepMs;
}

// Tickets are Unix ms × 10 (+ 1): made before the cutoff, they go.
bool outdated(int64_t ticket, int64_t now_ms) {
    return before_cutoff(ticket / 10, now_ms);
}

IdPart draw_part() {
    IdPart p = kNoPart;
    while (p == kNoPart) {
        uint8_t bytes[sizeof p];
        system_random().fill(bytes);
        for (uint8_t b : bytes) p = (p << 8) | b;
    }
    return p;
}

}  // namespace

OwnTickets::OwnTickets() : drawn_(draw_part()), parts_{drawn_}, parts_record_{drawn_} {}

void OwnTickets::keep_parts(PartStore store) {
    std::lock_guard lk(parts_mu_);
    part_store_ = std::move(store);
    parts_kept_ = false;
    settle_parts_locked();
}

void OwnTickets::settle_parts_locked() const {
    if (parts_kept_ || !part_store_.load) return;
    auto stored = part_store_.load();
    if (!stored) return;
    const std::vector<IdPart> recorded =
        part_store_.recorded ? part_store_.recorded() : std::vector<IdPart>{};
    std::vector<IdPart> next;
    auto add = [&next](IdPart p) {
        if (p != kNoPart && std::find(next.begin(), next.end(), p) == next.end()) next.push_back(p);
    };
    // The tickets' record first where the stored list lost the part it
    // wrote under (gone, emptied, replaced): their ids stay readable.
    const bool lost = !recorded.empty() &&
                      std::find(stored->begin(), stored->end(), recorded.front()) == stored->end();
    if (lost)
        for (IdPart p : recorded) add(p);
    for (IdPart p : *stored) add(p);
    for (IdPart p : recorded) add(p);
    // The drawn part stays this install's once an id went out under it.
    if (next.empty() || drawn_used_) add(drawn_);
    parts_ = next;
    parts_kept_ = next == *stored || (part_store_.save && part_store_.save(next));
    std::lock_guard lk(mu_);
    parts_record_ = next;
}

void OwnTickets::parts_lost(int64_t at_ms) {
    std::unique_lock lk(mu_);
    if (parts_lost_ms_ && *parts_lost_ms_ <= at_ms) return;
    parts_lost_ms_ = at_ms;
    save(lk);
}

IdPart OwnTickets::part() const {
    std::lock_guard lk(parts_mu_);
    settle_parts_locked();
    if (parts_.front() == drawn_) drawn_used_ = true;
    return parts_.front();
}

std::vector<IdPart> OwnTickets::parts() const {
    std::lock_guard lk(parts_mu_);
    settle_parts_locked();
    return parts_;
}

bool OwnTickets::save(std::unique_lock<std::mutex>& lk) {
    std::string text = to_text_locked();
    const uint64_t seq = ++next_seq_;
    std::shared_ptr<Saver> saver = saver_;
    lk.unlock();
    if (!saver || !*saver) return true;  // nowhere to keep them
    std::lock_guard order(save_mu_);
    // A later text went first: it holds this one's change too.
    if (seq <= saved_seq_) return stored_seq_ >= seq;
    saved_seq_ = seq;
    if (!(*saver)(std::move(text))) return false;
    stored_seq_ = seq;
    return true;
}

bool OwnTickets::resave() {
    std::unique_lock lk(mu_);
    return save(lk);
}

void OwnTickets::record(std::string_view owner, int64_t ticket) {
    std::unique_lock lk(mu_);
    auto it = tickets_.find(owner);
    if (it == tickets_.end()) it = tickets_.emplace(std::string(owner), std::set<int64_t>{}).first;
    if (!it->second.insert(ticket).second) return;
    index_hashed(it->first, ticket);
    save(lk);
}

bool OwnTickets::record_entry(std::string_view client_id, int64_t now_ms) {
    std::unique_lock lk(mu_);
    if (!entries_.emplace(std::string(client_id), now_ms).second) return true;
    if (save(lk)) return true;
    // Not kept: no order goes out under it.
    forget_entry(client_id);
    return false;
}

void OwnTickets::forget_entry(std::string_view client_id) {
    std::unique_lock lk(mu_);
    auto it = entries_.find(client_id);
    if (it == entries_.end()) return;
    entries_.erase(it);
    save(lk);
}

bool OwnTickets::sent_entry(std::string_view client_id) const {
    std::lock_guard lk(mu_);
    return entries_.find(client_id) != entries_.end();
}

bool OwnTickets::install(const std::optional<std::string>& stored, Saver saver, int64_t now_ms) {
    const bool readable = !stored || merge(*stored, now_ms);
    std::lock_guard lk(mu_);
    saver_ = std::make_shared<Saver>(std::move(saver));
    return readable;
}

bool OwnTickets::merge(std::string_view stored, int64_t now_ms) {
    auto loaded = from_text(stored);
    if (!loaded) return false;
    // Only a start drops tickets and entries: the ones a run made stay with it.
    for (auto& [owner, set] : loaded->tickets)
        std::erase_if(set, [&](int64_t t) { return outdated(t, now_ms); });
    std::erase_if(loaded->entries, [&](const auto& e) { return before_cutoff(e.second, now_ms); });
    std::lock_guard lk(mu_);
    for (auto& [owner, set] : loaded->tickets) {
        if (set.empty()) continue;
        auto it = tickets_.try_emplace(owner).first;
        for (int64_t t : set)
            if (it->second.insert(t).second) index_hashed(it->first, t);
    }
    for (auto& [id, at] : loaded->entries) entries_.emplace(id, at);
    if (loaded->parts_lost_ms && (!parts_lost_ms_ || *loaded->parts_lost_ms < *parts_lost_ms_))
        parts_lost_ms_ = loaded->parts_lost_ms;
    return true;
}

std::optional<int64_t> OwnTickets::entry_sent_at(std::string_view client_id) const {
    std::lock_guard lk(mu_);
    auto it = entries_.find(client_id);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

bool OwnTickets::has_tickets() const {
    std::lock_guard lk(mu_);
    for (const auto& [owner, set] : tickets_)
        if (!set.empty()) return true;
    return false;
}

namespace {

// Every number one ticket's copies were ever held as (keyed with each of
// `parts`, and in the earlier forms), copy 0 first.
std::vector<HashedId> hashed_ids(int64_t ticket, std::span<const IdPart> parts) {
    std::vector<HashedId> out;
    out.reserve((parts.size() + 2) * kHashedCopies);
    auto add = [&](const std::string& id, uint32_t copy, IdPart part) {
        auto n = hashed_number(caps::client_id_for(caps::ClientIdStyle::Numeric, id));
        if (!n) return;
        for (const auto& h : out)
            if (h.number == *n) return;
        out.push_back(HashedId{*n, copy, part});
    };
    for (uint32_t copy = 0; copy < kHashedCopies; ++copy) {
        // The forms without a part first: a ticket too large for the keyed
        // form writes them under every part alike.
        add(protective_client_id(ticket, copy, kSignalOwner, std::string::npos, kNoPart), copy,
            kNoPart);
        add(decimal_client_id(ticket, copy, kSignalOwner), copy, kNoPart);
        for (IdPart p : parts)
            add(protective_client_id(ticket, copy, kSignalOwner, std::string::npos, p), copy, p);
    }
    return out;
}

}  // namespace

void OwnTickets::index_hashed(const std::string& owner, int64_t ticket) const {
    if (!hashed_) return;
    for (const auto& h : hashed_ids(ticket, hashed_parts_))
        hashed_->try_emplace(h.number, Hashed{&owner, ticket, h.copy, h.part});
}

std::optional<ProtectiveName> OwnTickets::own_hashed(std::string_view client_id,
                                                     std::span<const int64_t> saved) const {
    const auto number = hashed_number(client_id);
    if (!number) return std::nullopt;
    const auto parts = this->parts();
    {
        std::lock_guard lk(mu_);
        if (!hashed_ || hashed_parts_ != parts) {
            // Made on the first question (only a venue that hashes ids
            // asks), and again when the parts were read anew.
            hashed_.emplace();
            hashed_parts_ = parts;
            for (const auto& [owner, set] : tickets_)
                for (int64_t t : set) index_hashed(owner, t);
        }
        if (auto it = hashed_->find(*number); it != hashed_->end())
            return ProtectiveName{*it->second.owner, it->second.ticket, it->second.copy,
                                  it->second.part};
    }
    auto named = [&](int64_t ticket) -> std::optional<HashedId> {
        for (const auto& h : hashed_ids(ticket, parts))
            if (h.number == *number) return h;
        return std::nullopt;
    };
    for (int64_t t : saved)
        if (auto h = named(t))
            return ProtectiveName{std::string(kSignalOwner), t, h->copy, h->part};
    std::optional<ProtectiveName> found;
    any_saved([&](const MadeTicket& t) {
        if (auto h = named(t.ticket)) found = ProtectiveName{t.owner, t.ticket, h->copy, h->part};
        return found.has_value();
    });
    return found;
}

bool OwnTickets::any_saved(const std::function<bool(const MadeTicket&)>& take) const {
    std::vector<std::shared_ptr<Source>> sources;
    {
        std::lock_guard lk(sources_mu_);
        sources = sources_;
    }
    for (const auto& source : sources) {
        if (!source || !*source) continue;
        for (const auto& t : (*source)())
            if (take(t)) return true;
    }
    return false;
}

void OwnTickets::add_source(Source source) {
    std::lock_guard lk(sources_mu_);
    sources_.push_back(std::make_shared<Source>(std::move(source)));
}

bool OwnTickets::entered(std::string_view owner, int64_t ticket) const {
    std::lock_guard lk(mu_);
    auto it = tickets_.find(owner);
    return it != tickets_.end() && it->second.contains(ticket);
}

bool OwnTickets::made(std::string_view owner, int64_t ticket) const {
    if (entered(owner, ticket)) return true;
    return any_saved([&](const MadeTicket& t) { return t.ticket == ticket && t.owner == owner; });
}

std::optional<ProtectiveName> OwnTickets::own(std::string_view client_id, bool prefixed,
                                              std::span<const int64_t> saved) const {
    auto name = read_any_protective_id(client_id, prefixed, parts());
    if (!name) {
        // Keyed with a part this install lost: its own under a ticket it
        // made before the loss.
        std::optional<int64_t> lost;
        {
            std::lock_guard lk(mu_);
            lost = parts_lost_ms_;
        }
        name = lost ? read_checked_form(client_id, prefixed) : std::nullopt;
        if (!name || name->ticket / 10 >= *lost) return std::nullopt;
    }
    // Keyed with this install's part: no other install writes it.
    if (name->part != kNoPart) return name;
    if (std::find(saved.begin(), saved.end(), name->ticket) != saved.end()) return name;
    if (!made(name->owner, name->ticket)) return std::nullopt;
    return name;
}

std::string OwnTickets::to_text() const {
    std::lock_guard lk(mu_);
    return to_text_locked();
}

std::string OwnTickets::to_text_locked() const {
    Json j = Json::object();
    for (const auto& [owner, set] : tickets_)
        j[owner] = Json(std::vector<int64_t>(set.begin(), set.end()));
    std::vector<int64_t> parts;
    for (IdPart p : parts_record_) parts.push_back(static_cast<int64_t>(p));
    j[std::string(kPartsKey)] = Json(parts);
    if (parts_lost_ms_) j[std::string(kPartsLostKey)] = Json::array({*parts_lost_ms_});
    if (!entries_.empty()) {
        Json entries = Json::object();
        for (const auto& [id, at] : entries_) entries[id] = at;
        j[std::string(kEntriesKey)] = std::move(entries);
    }
    return j.dump();
}

Result<OwnTickets::Stored> OwnTickets::from_text(std::string_view text) {
    using Members = std::map<std::string, json::Value>;
    VORLO_ASSIGN_OR_RETURN(auto read, json::read_text<Members>(text));
    const json::Ctx c(text);
    Stored out;
    for (const auto& [key, v] : read) {
        if (key == kEntriesKey) {
            VORLO_TRY(json::read_value(c, v, out.entries));
            continue;
        }
        std::vector<int64_t> list;
        VORLO_TRY(json::read_value(c, v, list));
        if (key == kPartsKey) {
            for (int64_t p : list) out.parts.push_back(static_cast<IdPart>(p));
        } else if (key == kPartsLostKey) {
            if (!list.empty()) out.parts_lost_ms = list.front();
        } else {
            out.tickets[key].insert(list.begin(), list.end());
        }
    }
    return out;
}

}  // namespace vorlo::exchange
