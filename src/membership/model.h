#pragma once
// The account session's records: the signed-in user, the service's sign-in
// and refresh replies, the keychain entry and the page's account view.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/json.h"
#include "platform/json_reader.h"
#include "platform/result.h"

namespace vorlo::membership::model {

struct AuthUser {
    std::string id;
    std::string email;
    std::string role;          // empty when the service sends none
    std::string display_name;  // empty when the service sends none

    bool operator==(const AuthUser&) const = default;
};

struct LoginResponse {
    std::string access_token;
    std::string refresh_token;
    AuthUser user;
    std::optional<uint64_t> expires_in;  // seconds; none: lifetime unknown
};

struct TokenResponse {
    std::string access_token;
    std::string refresh_token;
    std::optional<uint64_t> expires_in;
};

// The keychain copy of a session: never an access token, never a password.
struct PersistedSession {
    std::string refresh_token;
    std::string id;
    std::string email;
    std::string role;
    std::string display_name;

    static PersistedSession from_session(std::string refresh_token, const AuthUser& user);
    AuthUser user() const;
    bool operator==(const PersistedSession&) const = default;
};

struct MembershipView {
    bool authenticated = false;
    std::optional<std::string> email;
    std::optional<std::string> display_name;
    bool admin = false;

    static MembershipView signed_out() { return {}; }
    bool operator==(const MembershipView&) const = default;
};

Status read_json(const json::Ctx& c, const json::Value& v, AuthUser& out);
Status read_json(const json::Ctx& c, const json::Value& v, LoginResponse& out);
Status read_json(const json::Ctx& c, const json::Value& v, TokenResponse& out);
Status read_json(const json::Ctx& c, const json::Value& v, PersistedSession& out);

// Compact, keys in the entry's order.
std::string to_text(const PersistedSession& s);
void to_json(Json& j, const MembershipView& v);

}  // namespace vorlo::membership::model
