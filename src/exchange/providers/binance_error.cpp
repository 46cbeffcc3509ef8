#include "exchange/providers/binance_error.h"

namespace vorlo::binance {

std::string describe(const BinanceKeyCheckError& e) {
    using K = BinanceKeyCheckError::Kind;
    switch (e.kind) {
        case K::InvalidCredentials:
            return "InvalidCredentials(" + std::to_string(e.code) + ": " + e.msg + ")";
        case K::NetworkUnavailable:
            return "NetworkUnavailable";
        case K::Rejected:
            return "Rejected(" + std::to_string(e.code) + ": " + e.msg + ")";
        case K::RateLimited:
            return "RateLimited";
        case K::Unknown:
            return "Unknown";
    }
    return "Unknown";
}

}  // namespace vorlo::binance
