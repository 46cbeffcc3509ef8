#pragma once
// The client ids of the system's protective orders, on every venue: who
// placed the order, then its ticket (Unix ms × 10, + 1 for a take-profit),
// and which copy of it the order is (a resized one is the next copy).
//
// The form written now is checked: "{owner}v{ticket}{copy}{check}", the
// ticket in 8 base-62 digits (0-9, a-z, A-Z), the copy in base 62 without a
// leading zero (none for copy 0) and 5 base-62 digits of a hash over all
// that, keyed with the install's part: a number drawn at random once per
// install (own_tickets.h), so two installs placing at the same millisecond
// never write the same id, and no other install writes one that reads back
// under this install's part. Earlier versions wrote the same form with the
// check unkeyed (part kNoPart), "{owner}{ticket}" and "{owner}{ticket}r{copy}"
// in decimal, and "{owner}{L}{ticket}{copy}" (base 62, L the ticket's length)
// where the decimal one was too long for the venue: stops resting from then
// are still read, each in the one spelling that was written.
//
// Only the keyed check tells whose an id is: the earlier forms may be any
// install's, and name one of this install's orders only when its ticket is
// one this install made (own_tickets.h). Every reader here reads the forms,
// keyed under the parts it is given or unkeyed; whose, it does not judge.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorlo::exchange {

// The part a check is keyed with; kNoPart writes and reads the earlier,
// unkeyed check.
using IdPart = uint64_t;
inline constexpr IdPart kNoPart = 0;

// Who placed a protective order: the signal bots ("op"), or the live mirror
// of one strategy bot ("ps" and eight letters or digits of its id).
inline constexpr std::string_view kSignalOwner = "op";
// "ps" and the bot id's last 8 characters, each that is no ASCII letter or
// digit as "x" (a shorter id padded in front with "x").
std::string mirror_owner(std::string_view bot_id);
// The first placing of a ticket, as Binance and OKX hold it.
std::string protective_client_id(int64_t ticket, std::string_view owner, IdPart part);
// The fewest characters of our ids a venue keeps (Gate's, behind its "t-").
inline constexpr size_t kFewestKept = 26;
// Copy `copy` of a ticket in at most `room` (kFewestKept or more)
// characters: the checked form where it fits (always for the signal bots; a
// mirror's up to copy 3843 in 26 characters, every copy in 32), else the
// earlier decimal form where that fits, else the earlier short form. A
// ticket below 0 or from 62^8 on (the year 2660) has the decimal form.
std::string protective_client_id(int64_t ticket, uint32_t copy, std::string_view owner, size_t room,
                                 IdPart part);
// The spellings a first placing of the ticket may carry on Binance and OKX,
// where an order is asked for by its client id: keyed under each of `parts`
// (the one written now first), then the ones earlier versions wrote (one
// spelling where they agree).
std::vector<std::string> protective_client_ids(int64_t ticket, std::string_view owner,
                                               std::span<const IdPart> parts);
// "{owner}{ticket}" or "{owner}{ticket}r{copy}" in decimal, as earlier
// versions wrote every id that fitted.
std::string decimal_client_id(int64_t ticket, uint32_t copy, std::string_view owner);

// Where a venue holds our ids only as numbers made from them (WOO X's hash
// of the signal bots' spelling, whoever placed the order), nothing reads
// one back: each copy of a ticket is known by making its numbers again, as
// the id is written now and as earlier versions wrote it. Copies go round
// within kHashedCopies there.
inline constexpr uint32_t kHashedCopies = 16;
struct HashedId {
    uint64_t number = 0;
    uint32_t copy = 0;
    IdPart part = kNoPart;  // the part the id was keyed with
};
// A client id such a venue answers with, as its number; none for an empty
// one, "0" (no id) or anything but decimal digits.
std::optional<uint64_t> hashed_number(std::string_view client_id);

// A client id as a venue holds it, read in our shape: behind Gate's "t-"
// where `prefixed` (and only there), in the checked form (its check keyed
// under one of `parts`, or unkeyed) or the decimal form, spelled exactly as
// written; none for any other id.
struct ProtectiveName {
    std::string owner;
    int64_t ticket = 0;
    uint32_t copy = 0;
    IdPart part = kNoPart;  // the part its check is keyed with; kNoPart for the earlier forms
    bool operator==(const ProtectiveName&) const = default;
};
std::optional<ProtectiveName> read_protective_id(std::string_view client_id, bool prefixed,
                                                 std::span<const IdPart> parts);
// Parts of read_protective_id: the ticket and the copy when the owner is `owner`.
std::optional<int64_t> ticket_of(std::string_view client_id, std::string_view owner, bool prefixed,
                                 std::span<const IdPart> parts);
std::optional<uint32_t> copy_of(std::string_view client_id, std::string_view owner, bool prefixed,
                                std::span<const IdPart> parts);
std::optional<std::string> owner_of(std::string_view client_id, bool prefixed,
                                    std::span<const IdPart> parts);
// As read_protective_id, the earlier short form included (where it was
// written: the decimal form longer than kFewestKept).
std::optional<ProtectiveName> read_any_protective_id(std::string_view client_id, bool prefixed,
                                                     std::span<const IdPart> parts);
// An id in the checked form, read whatever part its check is keyed with:
// the owner, ticket and copy it names (part kNoPart). Whose it is, nothing
// here tells: for the ids of a part an install lost (own_tickets.h).
std::optional<ProtectiveName> read_checked_form(std::string_view client_id, bool prefixed);
// Which copy of `owner`'s `ticket` the id is, in any form ever written (the
// checked one keyed under one of `parts` or unkeyed, the earlier short one
// included).
std::optional<uint32_t> copy_named(std::string_view client_id, std::string_view owner,
                                   int64_t ticket, bool prefixed, std::span<const IdPart> parts);

}  // namespace vorlo::exchange
