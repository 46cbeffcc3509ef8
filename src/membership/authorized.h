#pragma once
// The calling pattern of every request made for the signed-in user: a fresh
// token as "Bearer {}", and after an HTTP 401 one session refresh and one
// retry with the token read again.
#include <optional>

#include "membership/manager.h"
#include "platform/http.h"

namespace vorlo::membership {

// None when nobody is signed in: nothing was sent and the caller answers
// its own sign-in code. A URL to which a token must not go (plain http to a
// remote host) is refused unsent, as an Invalid failure with the message
// "insecureServiceBase". The answer to the last request sent otherwise.
std::optional<http::Outcome> send_authorized(MembershipManager& membership, http::Transport& http,
                                             http::Request req);

}  // namespace vorlo::membership
