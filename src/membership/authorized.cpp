#include "membership/authorized.h"

namespace vorlo::membership {

namespace {

http::Outcome send_with(http::Transport& http, http::Request& req, const std::string& token) {
    auto sent = req;
    sent.headers.emplace_back("Authorization", client::bearer(token));
    auto out = http.send(sent);
    wipe_std_string(sent.headers.back().second);
    return out;
}

}  // namespace

std::optional<http::Outcome> send_authorized(MembershipManager& membership, http::Transport& http,
                                             http::Request req) {
    if (!http::credential_safe_url(req.url))
        return http::Outcome(
            http::Error{http::Failure::Invalid, std::string(client::kInsecureBase)});
    auto token = membership.fresh_access_token();
    if (!token) return std::nullopt;
    auto out = send_with(http, req, *token);
    if (!out || out->status != 401) return out;
    if (!membership.refresh_after_unauthorized(*token)) return out;
    auto again = membership.access_token();
    if (!again) return out;
    return send_with(http, req, *again);
}

}  // namespace vorlo::membership
