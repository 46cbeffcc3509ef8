#pragma once
// The tickets of the protective orders this install placed. A client id in
// our shape names an owner and a ticket (protective_ids.h), and anyone may
// write one: a second install on the same account writes exactly such ids
// for its own stops. So an order is this install's only when the ticket its
// id names is one it made: entered here before its order goes out (and kept
// in the store, so a restart still knows it), or saved with what it protects
// (a position's stop and take-profit, a mirror's stops), which the sources
// tell at each judgement.
//
// Every id this install writes is keyed with its part (protective_ids.h),
// a number drawn at random once per install and kept in the store (meta
// "install_parts"), so no other install writes it: an id keyed with one of
// this install's parts is its own whatever the tickets say. The earlier
// forms, unkeyed, are this install's only under a ticket it made.
//
// So too the entries: an entry's client id is "oe" and the signal id's
// letters and digits, and a second install trading an alert writes one of
// the very same shape. An entry is this install's only when its client id
// is one it entered here before the order went out (or one its in-flight
// journal holds, which the caller knows).
//
// One lock for the tickets and entries, one for the sources, one that
// orders the saves; the saver and the sources run outside the first two.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "exchange/venue/protective_ids.h"
#include "platform/result.h"

namespace vorlo::exchange {

inline constexpr const char* kOwnTicketsMetaKey = "own_tickets";
// As long as the own-order book keeps an order: 95 days from its making,
// dropped at a start.
inline constexpr int64_t kOwnTicketKeepMs = 8'208'000'000;

struct MadeTicket {
    std::string owner;
    int64_t ticket = 0;
    bool operator==(const MadeTicket&) const = default;
};

inline constexpr const char* kIdPartsMetaKey = "install_parts";

class OwnTickets {
  public:
    // With a part of its own drawn at random, until the stored one is read.
    OwnTickets();
    OwnTickets(const OwnTickets&) = delete;
    OwnTickets& operator=(const OwnTickets&) = delete;

    // Stores the text; whether the store took it.
    using Saver = std::function<bool(std::string)>;
    // Tickets saved elsewhere, read anew each time it is asked.
    using Source = std::function<std::vector<MadeTicket>()>;

    // Before its order goes out: enters `owner`'s ticket and saves, unless
    // it is there already.
    void record(std::string_view owner, int64_t ticket);
    // Before it goes out: enters the client id of an entry, as the venue
    // will hold it, sent at `now_ms`, and saves, unless it is there already.
    // False when the store did not take it: the entry is not entered, and
    // must not go out, as a restart would not know it for this install's.
    bool record_entry(std::string_view client_id, int64_t now_ms);
    // The entry was refused: no order went out under the id.
    void forget_entry(std::string_view client_id);
    // Start-up: the stored tickets and entries made within kOwnTicketKeepMs
    // before `now_ms`, then those recorded before; the saver from now on.
    // Text that cannot be read starts from those recorded before alone.
    // Nothing is saved until the next record. True when `stored` was absent
    // or readable.
    bool install(const std::optional<std::string>& stored, Saver saver, int64_t now_ms);
    // Stored tickets read later (a start whose read failed): merged as
    // install merges them, the saver kept. False when the text cannot be read.
    bool merge(std::string_view stored, int64_t now_ms);
    // Saves the text as it is now (a start that changed what it records);
    // whether the store took it.
    bool resave();
    void add_source(Source source);

    // Where the parts are kept: `load` answers the stored ones (empty when
    // none is stored yet), or none while they cannot be read; `save` stores
    // them and answers whether the store took them. `recorded` answers the
    // parts the stored tickets were saved with (the tickets' own record of
    // them, to_text): a stored list that lost the part written under, or
    // was replaced, takes them back, so the ids written before still read.
    struct PartStore {
        std::function<std::optional<std::vector<IdPart>>()> load;
        std::function<bool(const std::vector<IdPart>&)> save;
        std::function<std::vector<IdPart>()> recorded;
    };
    // Start-up: the parts are read from `store` at once, a first one saved
    // there when none is; what could not be read or saved is tried again at
    // the next use.
    void keep_parts(PartStore store);
    // The part this install's ids are written under: the stored one, or,
    // while none could be read, the one drawn for this run (then kept beside
    // the stored ones).
    IdPart part() const;
    // Every part whose ids are this install's, the one written under first.
    std::vector<IdPart> parts() const;
    // The part the ids made before `at_ms` were written under was lost with
    // no record of it left: those ids are this install's when their ticket
    // is one it made, whatever their check (own). Kept with the tickets; the
    // earliest loss stands.
    void parts_lost(int64_t at_ms);

    // This install made `owner`'s ticket: entered here, or a source's.
    bool made(std::string_view owner, int64_t ticket) const;
    // The protective order a client id names, as a venue holds it (behind
    // Gate's "t-" where `prefixed`), in any form ever written, when it is
    // keyed with one of this install's parts, or, in an earlier form, when
    // this install made its ticket or the caller saved it (`saved`, tickets
    // of the owner the caller asks about); none for anyone else's, however
    // like ours it is.
    std::optional<ProtectiveName> own(std::string_view client_id, bool prefixed,
                                      std::span<const int64_t> saved = {}) const;
    // This install sent an entry under the client id (as the venue holds it).
    bool sent_entry(std::string_view client_id) const;
    // When it sent that entry (its clock); none for an entry it never sent.
    std::optional<int64_t> entry_sent_at(std::string_view client_id) const;
    // The protective order a number names where a venue holds our ids
    // hashed (WOO X, hashed_ids), when its ticket is one this install made
    // or the caller saved (as the signal bots'); none for anyone else's.
    std::optional<ProtectiveName> own_hashed(std::string_view client_id,
                                             std::span<const int64_t> saved = {}) const;
    // Some protective ticket was made here.
    bool has_tickets() const;

    struct Stored {
        std::map<std::string, std::set<int64_t>> tickets;  // by owner
        std::map<std::string, int64_t> entries;            // client id → sent at
        std::vector<IdPart> parts;                         // the ids' parts then
        std::optional<int64_t> parts_lost_ms;              // parts_lost
    };
    // The stored text: {"op":[ticket, ...], "ps…":[...], "pt":[part, ...],
    // "pl":[ms], "oe":{client id: ms sent, ...}}, tickets ascending; the
    // parts as the 64 bits of each read as a signed number (as an earlier
    // version reads an owner's tickets, which it takes them for), "pl" only
    // after a loss; no owner is named "oe", "pt" or "pl".
    std::string to_text() const;
    static Result<Stored> from_text(std::string_view text);

  private:
    bool entered(std::string_view owner, int64_t ticket) const;
    std::string to_text_locked() const;
    // Saves the text as it is now; the lock is let go first. Whether the
    // store holds it (or a later text).
    bool save(std::unique_lock<std::mutex>& lk);

    // Whether `take` holds for a ticket the sources (the saved records) hold.
    bool any_saved(const std::function<bool(const MadeTicket&)>& take) const;
    // Under mu_: the numbers of the tickets entered, once first asked for.
    void index_hashed(const std::string& owner, int64_t ticket) const;

    mutable std::mutex mu_;
    std::map<std::string, std::set<int64_t>, std::less<>> tickets_;
    struct Hashed {
        const std::string* owner = nullptr;  // a key of tickets_, which stay
        int64_t ticket = 0;
        uint32_t copy = 0;
        IdPart part = kNoPart;
    };
    mutable std::optional<std::unordered_map<uint64_t, Hashed>> hashed_;
    mutable std::vector<IdPart> hashed_parts_;  // the parts hashed_ was made with
    std::map<std::string, int64_t, std::less<>> entries_;
    mutable std::mutex sources_mu_;
    std::vector<std::shared_ptr<Source>> sources_;
    // Saves go one at a time; a text older than one saved is dropped.
    std::mutex save_mu_;
    uint64_t next_seq_ = 0;
    uint64_t saved_seq_ = 0;        // the latest text handed to the saver
    uint64_t stored_seq_ = 0;       // the latest text the store took
    std::shared_ptr<Saver> saver_;  // under mu_

    // The parts: read from their store on first need, and again while they
    // could not be read or saved. One lock, held across those store calls.
    void settle_parts_locked() const;
    mutable std::mutex parts_mu_;
    const IdPart drawn_;
    mutable std::vector<IdPart> parts_;
    mutable bool drawn_used_ = false;  // ids went out under the drawn part
    mutable bool parts_kept_ = false;  // the store holds parts_
    PartStore part_store_;
    // Under mu_: parts_ as the text records them, and parts_lost.
    mutable std::vector<IdPart> parts_record_;
    std::optional<int64_t> parts_lost_ms_;
};

}  // namespace vorlo::exchange
