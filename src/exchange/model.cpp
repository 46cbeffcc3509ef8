#include "exchange/model.h"

#include "platform/text.h"

namespace vorlo::exchange {

namespace {

// Outside texts in a page error: "|" would split the code, a double quote
// would end the quoted label early, control characters have no place.
std::string page_safe(std::string_view s) {
    std::string out;
    for (char c : strip_controls(s)) {
        if (c == '|')
            out += '/';
        else if (c == '"')
            out += '\'';
        else
            out += c;
    }
    return out;
}

std::string quoted_debug(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    static const char* hex = "0123456789abcdef";
                    out += "\\u{";
                    if (c >= 0x10) out += hex[c >> 4];
                    out += hex[c & 0xF];
                    out += '}';
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace

Json to_json(const ExchangeStatus& s) {
    Json j = Json::object();
    j["healthy"] = s.healthy;
    j["latencyMs"] = s.latencyMs ? Json(*s.latencyMs) : Json(nullptr);
    j["spotPrice"] = s.spotPrice ? Json(*s.spotPrice) : Json(nullptr);
    j["futuresPrice"] = s.futuresPrice ? Json(*s.futuresPrice) : Json(nullptr);
    return j;
}

Json to_json(const ExchangeInfo& i) {
    Json j = Json::object();
    j["id"] = i.id;
    j["name"] = i.name;
    j["supportsFutures"] = i.supportsFutures;
    j["supportsSpot"] = i.supportsSpot;
    if (i.venue) j["venue"] = *i.venue;
    return j;
}

std::string debug_text(const BinanceKeyCheckError& e) {
    auto fields = [&](const char* name) {
        return std::string(name) + " { code: " + std::to_string(e.code) +
               ", msg: " + quoted_debug(e.msg) + " }";
    };
    switch (e.kind) {
        case ErrKind::InvalidCredentials:
            return fields("InvalidCredentials");
        case ErrKind::NetworkUnavailable:
            return "NetworkUnavailable";
        case ErrKind::Rejected:
            return fields("Rejected");
        case ErrKind::RateLimited:
            return "RateLimited";
        case ErrKind::Unknown:
            return "Unknown";
    }
    return "Unknown";
}

std::string key_rejected(const BinanceKeyCheckError& e, std::string_view label) {
    std::string detail;
    if (e.is(ErrKind::InvalidCredentials) || e.is(ErrKind::Rejected))
        detail = e.code != 0 ? std::to_string(e.code) + ": " + e.msg : e.msg;
    return "binanceKeyRejected|key \"" + page_safe(label) + "\" \u00b7 " + page_safe(detail);
}

std::string explain(const BinanceKeyCheckError& e, std::string_view label) {
    switch (e.kind) {
        case ErrKind::InvalidCredentials:
            return key_rejected(e, label);
        case ErrKind::NetworkUnavailable:
            return "binanceUnreachable";
        case ErrKind::Rejected:
            return "binanceRefused|" + std::to_string(e.code) + ": " + page_safe(e.msg);
        case ErrKind::RateLimited:
            return "binanceRateLimited";
        case ErrKind::Unknown:
            return "binanceUnconfirmed";
    }
    return "binanceUnconfirmed";
}

}  // namespace vorlo::exchange
