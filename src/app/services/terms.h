#pragma once
// Acceptance of the terms of use, tied to the application version: a record
// written by one version does not count for another. Kept in the store's
// meta table under "terms_accepted" as compact {"version", "atMs"}.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/data_dir.h"
#include "platform/json.h"
#include "platform/json_reader.h"
#include "platform/result.h"
#include "store/store.h"

namespace vorlo::app::terms {

inline constexpr const char* kMetaKey = "terms_accepted";

struct Acceptance {
    std::string version;
    uint64_t at_ms = 0;
};
void to_json(Json& j, const Acceptance& a);
Status read_json(const json::Ctx& c, const json::Value& v, Acceptance& out);

struct TermsStatus {
    bool accepted = false;
    std::optional<std::string> accepted_version;
    bool operator==(const TermsStatus&) const = default;
};
void to_json(Json& j, const TermsStatus& s);

// A stored text that does not read as an acceptance counts as none; only an
// acceptance for exactly `running` counts as accepted.
TermsStatus status_of(const std::optional<std::string>& stored, std::string_view running);

// The store's error unchanged, or the data directory's when it does not
// resolve.
Result<TermsStatus> terms_status(store::StoreManager& store, const DataDir& data_dir,
                                 std::string_view running);
// At start: a stored acceptance that does not read is copied aside under
// "terms_accepted.unreadable.<ms>" and removed, so the terms are asked for
// again from no record at all; the copy's key, or none when the record reads
// or there is none. The store's or data directory's error otherwise (the
// record then stays where it is).
Result<std::optional<std::string>> set_aside_unreadable(store::StoreManager& store,
                                                        const DataDir& data_dir,
                                                        const Clock& clock);
// Records the acceptance for `running` now, replacing any earlier one.
Result<TermsStatus> terms_accept(store::StoreManager& store, const DataDir& data_dir,
                                 const Clock& clock, std::string_view running);

}  // namespace vorlo::app::terms
