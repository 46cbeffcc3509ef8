#include "exchange/venue/client.h"

#include <utility>

namespace vorlo::exchange {
namespace {

// The client's error kinds, each with the kind above it.
constexpr std::pair<std::string_view, std::string_view> kParents[] = {
    {"ExchangeError", "BaseError"},
    {"AuthenticationError", "ExchangeError"},
    {"PermissionDenied", "AuthenticationError"},
    {"AccountNotEnabled", "PermissionDenied"},
    {"AccountSuspended", "AuthenticationError"},
    {"ArgumentsRequired", "ExchangeError"},
    {"BadRequest", "ExchangeError"},
    {"BadSymbol", "BadRequest"},
    {"OperationRejected", "ExchangeError"},
    {"NoChange", "OperationRejected"},
    {"MarginModeAlreadySet", "NoChange"},
    {"MarketClosed", "OperationRejected"},
    {"ManualInteractionNeeded", "OperationRejected"},
    {"RestrictedLocation", "OperationRejected"},
    {"InsufficientFunds", "ExchangeError"},
    {"InvalidAddress", "ExchangeError"},
    {"AddressPending", "InvalidAddress"},
    {"InvalidOrder", "ExchangeError"},
    {"OrderNotFound", "InvalidOrder"},
    {"OrderNotCached", "InvalidOrder"},
    {"OrderImmediatelyFillable", "InvalidOrder"},
    {"OrderNotFillable", "InvalidOrder"},
    {"DuplicateOrderId", "InvalidOrder"},
    {"ContractUnavailable", "InvalidOrder"},
    {"NotSupported", "ExchangeError"},
    {"InvalidProxySettings", "ExchangeError"},
    {"ExchangeClosedByUser", "ExchangeError"},
    {"OperationFailed", "BaseError"},
    {"NetworkError", "OperationFailed"},
    {"DDoSProtection", "NetworkError"},
    // A rate limit also counts as DDoS protection.
    {"RateLimitExceeded", "DDoSProtection"},
    {"ExchangeNotAvailable", "NetworkError"},
    {"OnMaintenance", "ExchangeNotAvailable"},
    {"InvalidNonce", "NetworkError"},
    {"ChecksumError", "InvalidNonce"},
    {"RequestTimeout", "NetworkError"},
    // The host's own: a request that never left.
    {"RequestNotSent", "NetworkError"},
    {"BadResponse", "OperationFailed"},
    {"NullResponse", "BadResponse"},
    {"CancelPending", "OperationFailed"},
    {"UnsubscribeError", "BaseError"},
};

std::string_view parent_of(std::string_view kind) {
    for (const auto& [k, p] : kParents)
        if (k == kind) return p;
    return {};
}

bool known_kind(std::string_view kind) {
    return kind == "BaseError" || !parent_of(kind).empty();
}

}  // namespace

bool ClientError::is(std::string_view kind) const {
    std::string_view k = name;
    for (int depth = 0; !k.empty() && depth < 16; ++depth) {
        if (k == kind) return true;
        k = parent_of(k);
    }
    return false;
}

ClientError fault_error(std::string_view text) {
    if (text.size() > 2 && text.front() == '[') {
        const size_t close = text.find(']');
        if (close != std::string_view::npos && close + 1 < text.size() && text[close + 1] == ' ') {
            std::string_view kind = text.substr(1, close - 1);
            if (known_kind(kind))
                return ClientError{std::string(kind), std::string(text.substr(close + 2))};
        }
    }
    return ClientError{std::string(kGeneralKind), text.empty() ? "panic" : std::string(text)};
}

}  // namespace vorlo::exchange
