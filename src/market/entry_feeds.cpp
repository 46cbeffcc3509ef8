/*
 * Gives both feeds of one planned entry the same token and passes their requests on to the market
 * manager. Each call takes its own copy of the token and wipes it after the request, while the
 * kept one lasts until destruction.
 */
#include "market/entry_feeds.h"

#include "platform/secret_string.h"

namespace vorlo::market {

DeskFeeds::DeskFeeds(MarketManager& market, FeedSession session)
    : market_(market), session_(std::move(session)) {}

DeskFeeds::~DeskFeeds() {
    if (token_) wipe_std_string(*token_);
}

std::optional<std::string> DeskFeeds::token() {
    // "Signed out" is kept as well: once the ask returned none, later calls fail with kNoToken
    // without asking again.
    std::call_once(asked_, [this] {
        if (session_.fresh_token) token_ = session_.fresh_token();
    });
    return token_;
}

Result<std::optional<model::FundingRate>> DeskFeeds::funding(std::string_view symbol) {
    auto t = token();
    if (!t) return Err{std::string(kNoToken)};
    auto out = market_.funding_for(session_.base ? session_.base() : std::string(), *t, symbol);
    wipe_std_string(*t);
    return out;
}

Result<model::DepthAnalysis> DeskFeeds::depth(std::string_view symbol, model::DepthMarket market) {
    auto t = token();
    if (!t) return Err{std::string(kNoToken)};
    auto out = market_.depth(session_.base ? session_.base() : std::string(), *t, symbol, market);
    wipe_std_string(*t);
    return out;
}

}  // namespace vorlo::market
