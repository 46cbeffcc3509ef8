/*
 * Serves each feed from its cache while the cell is young enough and otherwise asks the service
 * and stores the reply. Locks are released before a request, so callers that miss at the same
 * moment may each send one, and the last to store wins. Failures are returned but not cached, so
 * the next call asks again. Depth lookups also consult a shared marker that makes them leave out
 * the market query for a while.
 */
#include "market/manager.h"

#include <cstdio>

namespace vorlo::market {

namespace {

// A given transport is only borrowed and must outlive the manager; otherwise the new client is
// parked in `own`, which keeps the returned reference valid.
http::Transport& pick(http::Transport* given, std::unique_ptr<http::Client>& own) {
    if (given) return *given;
    own = std::make_unique<http::Client>(http::ClientOptions{.total_timeout = kFeedTimeout});
    return *own;
}

}  // namespace

// Member order matters: pick reads opts_ and fills own_client_, so both must be declared before
// http_.
MarketManager::MarketManager(MarketOptions opts)
    : opts_(std::move(opts)), http_(pick(opts_.transport, own_client_)) {}

bool MarketManager::legacy_depth() const {
    std::lock_guard g(legacy_mu_);
    return depth_legacy_since_ && now() - *depth_legacy_since_ < kLegacyDepthMs;
}

Result<model::BtcMacro> MarketManager::btc(std::string_view base) {
    {
        std::lock_guard g(btc_mu_);
        if (btc_cache_)
            if (auto v = btc_cache_->fresh(now(), kBtcLifetimeMs)) return std::move(*v);
    }
    VORLO_ASSIGN_OR_RETURN(auto reading, client::btc_macro(http_, base));
    std::lock_guard g(btc_mu_);
    // The time is read after the reply arrived, so a slow request does not eat into the lifetime.
    btc_cache_ = Cached<model::BtcMacro>{reading, now()};
    return reading;
}

// Under the marker one request goes out without the query. Otherwise the asked market is tried
// first, and only a 400 leads to a second request; other failures are returned as they are.
DepthOutcome depth_for_market(
    model::DepthMarket market, bool legacy,
    const std::function<Result<model::DepthAnalysis>(std::optional<model::DepthMarket>)>& request) {
    if (legacy) return DepthOutcome{request(std::nullopt), true};
    auto first = request(market);
    if (!first.ok()) {
        if (first.error() == "liquidityRefused|400")
            return DepthOutcome{request(std::nullopt), true};
        return DepthOutcome{std::move(first), false};
    }
    // Worked out before `first` is moved from. A reading from another source is kept, not
    // requested again, and just flagged as the default.
    const bool matches = model::matches_source(market, first->source);
    return DepthOutcome{std::move(first), !matches};
}

Result<model::DepthAnalysis> MarketManager::depth(std::string_view base, std::string_view token,
                                                  std::string_view symbol,
                                                  model::DepthMarket market) {
    // Keyed by the market asked for, so a reading from the service's default market is also found
    // under that key.
    const auto key = std::make_pair(std::string(symbol), market);
    {
        std::lock_guard g(depth_mu_);
        auto it = depth_cache_.find(key);
        if (it != depth_cache_.end())
            if (auto v = it->second.fresh(now(), kDepthLifetimeMs)) return std::move(*v);
    }
    const bool legacy = legacy_depth();
    auto out = depth_for_market(market, legacy, [&](std::optional<model::DepthMarket> m) {
        return client::liquidity_depth(http_, base, token, symbol, m);
    });
    // Lookups made under the marker do not renew it, so 30 minutes after it was set the market
    // query is tried again.
    if (out.used_default && !legacy) {
        std::string line = "depth: server does not support market= (asked " +
                           std::string(model::word(market)) + " for " + std::string(symbol) +
                           "); using its futures default for 30 min";
        if (opts_.diagnostic)
            opts_.diagnostic(line);
        else
            std::fprintf(stderr, "%s\n", line.c_str());
        std::lock_guard g(legacy_mu_);
        depth_legacy_since_ = now();
    }
    if (!out.result.ok()) return Err{out.result.error()};
    std::lock_guard g(depth_mu_);
    // Stores a copy, since the result is moved out to the caller next; an expired cell under the
    // same key is replaced.
    depth_cache_.insert_or_assign(key, Cached<model::DepthAnalysis>{*out.result, now()});
    return std::move(out.result).value();
}

Result<std::optional<model::FundingRate>> MarketManager::funding_for(std::string_view base,
                                                                     std::string_view token,
                                                                     std::string_view symbol) {
    std::optional<std::vector<model::FundingRate>> rates;
    {
        std::lock_guard g(funding_mu_);
        if (funding_cache_) rates = funding_cache_->fresh(now(), kFundingLifetimeMs);
    }
    if (!rates) {
        VORLO_ASSIGN_OR_RETURN(auto reply, client::funding_rates(http_, base, token));
        VORLO_ASSIGN_OR_RETURN(auto snap, client::usable_funding(std::move(reply)));
        // A stale list answers this call but is not stored, so the next call without a fresh cell
        // asks again.
        if (!snap.stale) {
            std::lock_guard g(funding_mu_);
            funding_cache_ = Cached<std::vector<model::FundingRate>>{snap.rates, now()};
        }
        rates = std::move(snap.rates);
    }
    // The match is exact, and a symbol not listed is a success holding none, not an error.
    for (const auto& r : *rates)
        if (r.symbol == symbol) return std::optional<model::FundingRate>(r);
    return std::optional<model::FundingRate>{};
}

}  // namespace vorlo::market
