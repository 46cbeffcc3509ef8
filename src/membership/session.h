#pragma once
// The keychain entry "membership-session": the refresh token and the user,
// never the access token. Every keychain failure is silent here; the session
// in memory never depends on the keychain.
#include <optional>
#include <string>
#include <string_view>

#include "membership/model.h"
#include "platform/keychain.h"

namespace vorlo::membership::session {

class SessionStore {
  public:
    // An empty service reads the shell's keychain service at each call.
    SessionStore(SecretStore& secrets, std::string service = {})
        : secrets_(secrets), service_(std::move(service)) {}

    void persist_session(const model::PersistedSession& s);
    // None when the entry is missing, the keychain cannot answer, or the
    // entry is unreadable (which is then left where it is).
    std::optional<model::PersistedSession> load_persisted_session();
    void clear_persisted_session();

  private:
    std::string service() const;
    SecretStore& secrets_;
    std::string service_;
};

}  // namespace vorlo::membership::session
