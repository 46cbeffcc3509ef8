/*
 * Turns one market request into a typed reading or a short failure code. The three feed functions
 * differ in URL, token and feed name and hand these to get_feed, which sends, checks the status
 * and parses. Nothing is kept between calls, so caching is left to the caller. usable_funding is a
 * separate step for the caller to run on a parsed funding reply.
 */
#include "market/client.h"

#include "platform/json_reader.h"
#include "platform/secret_string.h"

namespace vorlo::market::client {

namespace {

bool is_2xx(long s) {
    return s >= 200 && s <= 299;
}

// One feed request: the bearer (when given) only to a URL fit for it; the
// reply read as T; failures named after the feed.
template <class T>
Result<T> get_feed(http::Transport& http, std::string url, std::optional<std::string_view> token,
                   std::string_view feed) {
    http::Request req;
    req.url = std::move(url);
    // The URL is tested before the header exists, so the token is not attached to an unfit one;
    // the caller gets the same code as for a failed send.
    if (token) {
        if (!http::credential_safe_url(req.url)) return Err{std::string(feed) + "Unreachable"};
        req.headers.emplace_back("Authorization", "Bearer " + std::string(*token));
    }
    auto out = http.send(req);
    // Comes before the returns below, so the request's copy of the bearer is cleared on failures
    // too.
    for (auto& [k, v] : req.headers) wipe_std_string(v);
    if (!out) return Err{std::string(feed) + "Unreachable"};
    // A 400 on the depth feed gives "liquidityRefused|400", a text depth_for_market compares
    // literally.
    if (!is_2xx(out->status))
        return Err{err_code(std::string(feed) + "Refused", std::to_string(out->status))};
    auto parsed = json::read_text<T>(out->body);
    if (!parsed) return Err{std::string(feed) + "Malformed"};
    return std::move(parsed).value();
}

}  // namespace

std::string path_segment(std::string_view s) {
    // Dots too: a segment of "." or ".." would be folded away by the client's
    // path clean-up and send the request to another route.
    std::string out;
    // For example "BTC.P" becomes "BTC%2EP" and ".." becomes "%2E%2E".
    for (char ch : http::percent_encode(s)) {
        if (ch == '.')
            out += "%2E";
        else
            out += ch;
    }
    return out;
}

Result<model::BtcMacro> btc_macro(http::Transport& http, std::string_view base) {
    return get_feed<model::BtcMacro>(http, std::string(base) + "/api/v1/market/btc-macro",
                                     std::nullopt, "btcMacro");
}

Result<model::DepthAnalysis> liquidity_depth(http::Transport& http, std::string_view base,
                                             std::string_view token, std::string_view symbol,
                                             std::optional<model::DepthMarket> market) {
    std::string url = std::string(base) + "/api/v1/market/depth/" + path_segment(symbol);
    if (market) url += "?market=" + std::string(model::word(*market));
    return get_feed<model::DepthAnalysis>(http, std::move(url), token, "liquidity");
}

Result<model::FundingRatesResponse> funding_rates(http::Transport& http, std::string_view base,
                                                  std::string_view token) {
    return get_feed<model::FundingRatesResponse>(
        http, std::string(base) + "/api/v1/market/funding-rates", token, "funding");
}

Result<FundingSnapshot> usable_funding(model::FundingRatesResponse r) {
    // A missing flag counts as available; only an explicit false is an error.
    if (r.available && !*r.available) return Err{"fundingUnavailable"};
    return FundingSnapshot{std::move(r.rates), r.stale};
}

}  // namespace vorlo::market::client
