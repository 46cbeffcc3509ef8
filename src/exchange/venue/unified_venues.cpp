#include "exchange/venue/unified_venues.h"

#include <cstdlib>

#include "platform/text.h"

namespace vorlo::exchange {

std::optional<VenueKind> venue_kind(std::string_view id) {
    for (size_t i = 0; i < std::size(kUnifiedVenueIds); ++i)
        if (id == kUnifiedVenueIds[i]) return static_cast<VenueKind>(i);
    return std::nullopt;
}

bool is_unified_venue(std::string_view id) {
    return venue_kind(id).has_value();
}

std::string_view venue_id(VenueKind kind) {
    return kUnifiedVenueIds[static_cast<size_t>(kind)];
}

bool sandbox_from_env() {
    const char* v = std::getenv("OVALD_FENU_VENUE_SANDBOX");
    if (!v) return false;
    std::string_view s(v);
    if (!utf8_valid(s)) return false;
    return trim_ws(s) == "1";
}

BinanceKeyCheckError map_err(const ClientError& e) {
    std::string msg = e.name + ": " + e.message;
    if (e.is("OrderNotFound")) return BinanceKeyCheckError::rejected(-2013, std::move(msg));
    if (e.is("DuplicateOrderId"))
        return BinanceKeyCheckError::rejected(kDuplicateClientIdCode, std::move(msg));
    if (e.is("AuthenticationError") || e.is("PermissionDenied") || e.is("AccountSuspended"))
        return BinanceKeyCheckError::invalid_credentials(0, std::move(msg));
    if (e.is("RateLimitExceeded") || e.is("DDoSProtection"))
        return BinanceKeyCheckError::rate_limited();
    // Only a request that never left is known not to have been carried out;
    // any other network failure (a time-out, a reset or a closed connection
    // after it went out) leaves the outcome open.
    if (e.is("RequestNotSent")) return BinanceKeyCheckError::network_unavailable();
    // A venue too busy to say (BingX's "system is busy") or an answer that
    // cannot be read tells nothing of what was carried out either.
    if (e.is("OperationFailed")) return BinanceKeyCheckError::unknown();
    return BinanceKeyCheckError::rejected(0, std::move(msg));
}

VenueHold::VenueHold(VenueConnection& conn, const vault::ExchangeCredential& c) : conn_(conn) {
    conn_.lock_.lock();
    conn_.borrowed_ = &c;
}

VenueHold::~VenueHold() {
    conn_.borrowed_ = nullptr;
    conn_.lock_.unlock();
}

std::vector<std::string> okx_algo_ids(const Json& response) {
    std::vector<std::string> out;
    if (!response.is_object()) return out;
    auto data = response.find("data");
    if (data == response.end() || !data->is_array()) return out;
    for (const auto& e : *data) {
        if (!e.is_object()) continue;
        auto id = e.find("algoId");
        if (id == e.end()) continue;
        if (id->is_string())
            out.push_back(id->get<std::string>());
        else if (id->is_number_integer())
            out.push_back(id->dump());
    }
    return out;
}

std::optional<RestingTrigger> find_ours(const std::vector<RestingTrigger>& resting,
                                        bool take_profit) {
    for (const auto& r : resting)
        if (r.take_profit == take_profit && r.ours) return r;
    return std::nullopt;
}

}  // namespace vorlo::exchange
