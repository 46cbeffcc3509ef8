#pragma once
// The wire layer of the account session: sign in, refresh and who-am-I at
// the product web service, every failure turned into a code text. No state:
// the manager hands in its client and the base it copied.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "membership/model.h"
#include "platform/http.h"
#include "platform/result.h"
#include "platform/secret_string.h"

namespace vorlo::membership::client {

inline constexpr std::string_view kUnreachable = "quorvaneUnreachable";
inline constexpr std::string_view kTwoFactor = "twoFactorUnsupported";
// A base to which a password or a bearer token must not go (plain http to a
// remote host): nothing is sent.
inline constexpr std::string_view kInsecureBase = "insecureServiceBase";
// The service's own refusal text is shown to the page cut to this length.
inline constexpr size_t kMaxRefusalChars = 200;

// Why a refresh failed: the service no longer takes the token (or there is
// no such session any more), or anything else, with its code.
struct RefreshError {
    enum class Kind : uint8_t { Expired, Failed };
    Kind kind = Kind::Failed;
    std::string code;  // Failed only

    static RefreshError expired() { return {Kind::Expired, {}}; }
    static RefreshError failed(std::string code) { return {Kind::Failed, std::move(code)}; }
    bool is_expired() const { return kind == Kind::Expired; }
    // "sessionExpired", or the failure's code unchanged.
    std::string into_message() const;
};

Result<model::LoginResponse> login(http::Transport& http, std::string_view base,
                                   std::string_view email, const SecretString& password);
Result<model::TokenResponse, RefreshError> refresh(http::Transport& http, std::string_view base,
                                                   std::string_view refresh_token);
Result<model::AuthUser> me(http::Transport& http, std::string_view base,
                           std::string_view access_token);

// "serverRejected|{error}" when the body is an object with a non-blank
// "error" string (control characters dropped, cut to kMaxRefusalChars),
// else "requestFailed|{status}".
std::string error_code(long status, std::string_view body);
// The 2xx sign-in body: the reply, "twoFactorUnsupported" or
// "unexpectedResponse|login".
Result<model::LoginResponse> parse_login_body(std::string_view body);

// "Bearer {token}".
std::string bearer(std::string_view token);

}  // namespace vorlo::membership::client
