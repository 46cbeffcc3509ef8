#include "membership/session.h"

#include "platform/json_reader.h"
#include "platform/secret_string.h"

namespace vorlo::membership::session {

std::string SessionStore::service() const {
    return service_.empty() ? keychain::service() : service_;
}

void SessionStore::persist_session(const model::PersistedSession& s) {
    std::string text = model::to_text(s);
    (void)secrets_.set(service(), keychain::kMembershipSession, text);
    wipe_std_string(text);
}

std::optional<model::PersistedSession> SessionStore::load_persisted_session() {
    auto text = secrets_.get(service(), keychain::kMembershipSession);
    if (!text) return std::nullopt;
    auto parsed = json::read_text<model::PersistedSession>(*text);
    wipe_std_string(*text);
    if (!parsed) return std::nullopt;
    return std::move(parsed).value();
}

void SessionStore::clear_persisted_session() {
    secrets_.remove(service(), keychain::kMembershipSession);
}

}  // namespace vorlo::membership::session
