/*
 * Runs two connection checks and folds their findings into a PingResult whose detail is a code,
 * not prose. The exchange check only translates what the bound source reports. The service check
 * goes in steps, and the first that fails decides the answer: the health address must answer 2xx,
 * a token must be present, the base must be fit to carry it, and then the account request is
 * judged by its status. One clock reading taken before the first request serves every latency
 * there, so a signed-in figure covers both requests.
 */
#include "app/services/cockpit.h"

#include "app/endpoints.h"
#include "app/services/health.h"
#include "platform/text.h"

namespace vorlo::app::cockpit {

namespace {

bool answered_2xx(const http::Outcome& out) {
    return out.ok() && out->status >= 200 && out->status <= 299;
}

}  // namespace

bool bearer_may_travel(std::string_view base) {
    // substr stops at the end of the text, so a base shorter than eight characters just compares
    // unequal.
    return ascii_lower(base.substr(0, 8)) == "https://" || endpoints::is_loopback_http(base);
}

void to_json(Json& j, const PingResult& p) {
    j = Json::object();
    j["ok"] = p.ok;
    j["latencyMs"] = p.latency_ms ? Json(*p.latency_ms) : Json(nullptr);
    j["detail"] = p.detail;
}

PingResult cockpit_exchange(const ServiceSources& sources, std::string_view exchange_id) {
    if (!sources.exchange) return PingResult{.detail = "cockpitUnreachable"};
    const ExchangeCheck check = sources.exchange(exchange_id, kCheckSymbol);
    return PingResult{.ok = check.healthy,
                      .latency_ms = check.latency_ms,
                      .detail = check.healthy ? "cockpitReachable" : "cockpitUnreachable"};
}

PingResult account_result(std::optional<long> status, uint32_t latency_ms) {
    if (!status) return PingResult{.latency_ms = latency_ms, .detail = "cockpitAccountNetwork"};
    // A status of 401 gives "cockpitAccountFailed|401".
    if (*status < 200 || *status > 299)
        return PingResult{.latency_ms = latency_ms,
                          .detail = err_code("cockpitAccountFailed", std::to_string(*status))};
    return PingResult{.ok = true, .latency_ms = latency_ms, .detail = "cockpitSignedIn"};
}

Result<PingResult> cockpit_server(const ServerCheckEnv& env) {
    const std::string base = env.sources.service_base ? env.sources.service_base() : env.api_base;
    std::optional<SecretString> token;
    if (env.sources.access_token) token = env.sources.access_token();

    http::Client client(http::ClientOptions{.total_timeout = env.timeout});
    const int64_t start = env.clock.mono_ms();
    if (!answered_2xx(client.get(base + "/health")))
        return PingResult{.detail = err_code("cockpitHostUnreachable", env.api_base)};
    if (!token)
        return PingResult{.latency_ms = health::elapsed_ms(start, env.clock.mono_ms()),
                          .detail = "cockpitNotSignedIn"};
    // Reported as a network failure without the token ever entering a request.
    if (!bearer_may_travel(base))
        return account_result(std::nullopt, health::elapsed_ms(start, env.clock.mono_ms()));

    http::Request req{.url = base + std::string(kAccountPath)};
    // Sized once, so no grown-out buffer keeps a copy of the token.
    std::string bearer;
    // Seven is the length of "Bearer ".
    bearer.reserve(7 + token->size());
    bearer.append("Bearer ").append(token->view());
    req.headers.emplace_back("Authorization", std::move(bearer));
    const http::Outcome out = client.send(req);
    // Has to follow send, which still needs the header; back() is the Authorization entry because
    // nothing is appended after it.
    wipe_std_string(req.headers.back().second);
    const uint32_t latency = health::elapsed_ms(start, env.clock.mono_ms());
    return account_result(out.ok() ? std::optional<long>(out->status) : std::nullopt, latency);
}

}  // namespace vorlo::app::cockpit
