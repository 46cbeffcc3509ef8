/*
 * Stores the acceptance as JSON text in one meta entry and derives the status by comparing its
 * version with the running one. Reading and accepting both end in the same comparison, so they
 * cannot disagree about what counts. The data directory is resolved before each store access, and
 * an error from either ends the call at once.
 */
#include "app/services/terms.h"

namespace vorlo::app::terms {

void to_json(Json& j, const Acceptance& a) {
    j = Json::object();
    j["version"] = a.version;
    j["atMs"] = a.at_ms;
}

Status read_json(const json::Ctx& c, const json::Value& v, Acceptance& out) {
    json::ObjectReader r(c, v, "Acceptance");
    r.req("version", out.version).req("atMs", out.at_ms);
    return r.finish();
}

void to_json(Json& j, const TermsStatus& s) {
    j = Json::object();
    j["accepted"] = s.accepted;
    j["acceptedVersion"] = s.accepted_version ? Json(*s.accepted_version) : Json(nullptr);
}

TermsStatus status_of(const std::optional<std::string>& stored, std::string_view running) {
    if (!stored) return {};
    auto record = json::read_text<Acceptance>(*stored);
    if (!record) return {};
    // The version is compared before it is moved out, as the members are initialised in this
    // order. A record of "1.4" read by "1.5" gives accepted false with accepted_version "1.4".
    return TermsStatus{.accepted = record->version == running,
                       .accepted_version = std::move(record->version)};
}

Result<TermsStatus> terms_status(store::StoreManager& store, const DataDir& data_dir,
                                 std::string_view running) {
    VORLO_ASSIGN_OR_RETURN(const auto& dir, data_dir.path());
    VORLO_ASSIGN_OR_RETURN(auto stored, store.get_meta(dir, kMetaKey));
    return status_of(stored, running);
}

Result<std::optional<std::string>> set_aside_unreadable(store::StoreManager& store,
                                                        const DataDir& data_dir,
                                                        const Clock& clock) {
    VORLO_ASSIGN_OR_RETURN(const auto& dir, data_dir.path());
    VORLO_ASSIGN_OR_RETURN(auto stored, store.get_meta(dir, kMetaKey));
    if (!stored || json::read_text<Acceptance>(*stored)) return std::optional<std::string>();
    std::string aside = std::string(kMetaKey) + ".unreadable." + std::to_string(clock.now_ms());
    // Copied first and deleted second: if the copy fails, the record is still under its own key.
    VORLO_TRY(store.set_meta(dir, aside, *stored));
    VORLO_TRY(store.delete_meta(dir, kMetaKey));
    return std::optional<std::string>(std::move(aside));
}

Result<TermsStatus> terms_accept(store::StoreManager& store, const DataDir& data_dir,
                                 const Clock& clock, std::string_view running) {
    VORLO_ASSIGN_OR_RETURN(const auto& dir, data_dir.path());
    const int64_t now = clock.now_ms();
    // A clock at or below zero is stored as 0, since a negative time would wrap to a huge unsigned
    // number.
    const std::string text = Json(Acceptance{.version = std::string(running),
                                             .at_ms = now > 0 ? static_cast<uint64_t>(now) : 0})
                                 .dump();
    VORLO_TRY(store.set_meta(dir, kMetaKey, text));
    return status_of(text, running);
}

}  // namespace vorlo::app::terms
