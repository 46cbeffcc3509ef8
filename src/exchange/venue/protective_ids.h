#pragma once
// The client ids of the system's protective orders, on every venue: who
// placed the order, then its ticket (Unix ms × 10, + 1 for a take-profit),
// and "r{n}" for the n-th resized copy of it; where that is too long for a
// venue, a short form of the same numbers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlo::exchange {

// Who placed a protective order: the signal bots ("op"), or the live mirror
// of one strategy bot ("ps" and eight letters or digits of its id).
inline constexpr std::string_view kSignalOwner = "op";
// "ps" and the bot id's last 8 characters, each that is no ASCII letter or
// digit as "x" (a shorter id padded in front with "x").
std::string mirror_owner(std::string_view bot_id);
// "{owner}{ticket}".
std::string protective_client_id(int64_t ticket, std::string_view owner = kSignalOwner);
// The fewest characters of our ids a venue keeps (Gate's, behind its "t-").
inline constexpr size_t kFewestKept = 26;
// Copy `copy` of a ticket in at most `room` (kFewestKept or more)
// characters: "{owner}{ticket}" (copy 0) or "{owner}{ticket}r{copy}" in
// decimal where that fits, else the short form "{owner}{L}{ticket}{copy}",
// both numbers in base 62 (0-9, a-z, A-Z) and L the ticket's length in it
// ("A" for 1). The short form of any copy fits 26 characters behind a
// mirror's owner for tickets below 62^9 (about 1.3e16, Unix ms × 10 far past
// the year 40000). It is read back only where the decimal form would be
// longer than kFewestKept, so an id someone else made is not taken for one.
std::string protective_client_id(int64_t ticket, uint32_t copy, std::string_view owner,
                                 size_t room);
// The ticket a client id of `owner` names: "{owner}{digits}", a resized
// copy's "{owner}{digits}r{digits}" or the short form, also behind Gate's
// "t-"; none for any other id.
std::optional<int64_t> ticket_of(std::string_view client_id, std::string_view owner = kSignalOwner);
// Which copy of its ticket a client id of `owner` is: 0, or n for "r{n}"
// (or the short form's n).
std::optional<uint32_t> copy_of(std::string_view client_id, std::string_view owner = kSignalOwner);
// The owner of a client id of the system's own (one ticket_of reads); none
// for any other id.
std::optional<std::string> owner_of(std::string_view client_id);

}  // namespace vorlo::exchange
