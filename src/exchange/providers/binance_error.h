#pragma once
// The one error of every Binance request. Kinds matter to callers:
// NetworkUnavailable means the request never reached the exchange, Unknown
// means it may have been executed (an order must then be looked up, never
// assumed absent).
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "platform/result.h"

namespace vorlo::binance {

struct BinanceKeyCheckError {
    enum class Kind : uint8_t {
        InvalidCredentials,
        NetworkUnavailable,
        Rejected,
        RateLimited,
        Unknown
    };
    Kind kind = Kind::Unknown;
    int64_t code = 0;  // InvalidCredentials and Rejected only
    std::string msg;   // InvalidCredentials and Rejected only

    static BinanceKeyCheckError invalid_credentials(int64_t code, std::string msg) {
        return {Kind::InvalidCredentials, code, std::move(msg)};
    }
    static BinanceKeyCheckError network_unavailable() { return {Kind::NetworkUnavailable, 0, {}}; }
    static BinanceKeyCheckError rejected(int64_t code, std::string msg) {
        return {Kind::Rejected, code, std::move(msg)};
    }
    static BinanceKeyCheckError rate_limited() { return {Kind::RateLimited, 0, {}}; }
    static BinanceKeyCheckError unknown() { return {Kind::Unknown, 0, {}}; }

    bool is(Kind k) const { return kind == k; }
    bool operator==(const BinanceKeyCheckError&) const = default;
};

// Diagnostic form for logs and test failures ("Rejected(-1111: Precision)").
// Carries only what the exchange said, never a URL or a key.
std::string describe(const BinanceKeyCheckError& e);

// A value or a BinanceKeyCheckError.
template <class T>
using BinanceResult = Result<T, BinanceKeyCheckError>;

}  // namespace vorlo::binance
