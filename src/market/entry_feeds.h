#pragma once
// What entry planning reads of the market feeds for one planned entry: the
// symbol's funding rate and the order-book depth of its market. The planner
// treats every failure as "unavailable"; the codes are the feeds' own.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "market/manager.h"
#include "market/model.h"
#include "platform/result.h"

namespace vorlo::market {

class EntryFeeds {
  public:
    virtual ~EntryFeeds() = default;
    // The symbol's entry of the funding list; none when the list lacks it.
    virtual Result<std::optional<model::FundingRate>> funding(std::string_view symbol) = 0;
    virtual Result<model::DepthAnalysis> depth(std::string_view symbol,
                                               model::DepthMarket market) = 0;
};

// Where the feeds find the service and the signed-in user.
struct FeedSession {
    std::function<std::string()> base;
    // A fresh access token (refreshed first when close to expiry), none when
    // signed out.
    std::function<std::optional<std::string>()> fresh_token;
};

// Code of both feeds when there is no signed-in user: neither is asked.
inline constexpr std::string_view kNoToken = "notSignedIn";

// The feeds over the product web service through the market manager and its
// caches. One value per planned entry: the token is asked for once, on first
// use, and shared by both feeds.
class DeskFeeds final : public EntryFeeds {
  public:
    DeskFeeds(MarketManager& market, FeedSession session);
    ~DeskFeeds() override;

    Result<std::optional<model::FundingRate>> funding(std::string_view symbol) override;
    Result<model::DepthAnalysis> depth(std::string_view symbol, model::DepthMarket market) override;
    // The kept outcome of the one ask; concurrent first calls wait for it.
    std::optional<std::string> token();

  private:
    MarketManager& market_;
    FeedSession session_;
    std::once_flag asked_;
    std::optional<std::string> token_;
};

}  // namespace vorlo::market
