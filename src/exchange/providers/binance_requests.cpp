#include "exchange/providers/binance_requests.h"

#include <charconv>
#include <cmath>

#include "exchange/providers/binance_num.h"
#include "platform/crypto.h"
#include "platform/http.h"

namespace vorlo::binance {

namespace {

bool alnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
bool digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

Status check(std::string_view symbol, std::initializer_list<double> numbers) {
    if (!valid_symbol(symbol)) return Err{"binanceSymbolInvalid"};
    for (double x : numbers)
        if (!std::isfinite(x)) return Err{"binanceAmountInvalid"};
    return {};
}

using Params = std::vector<std::pair<std::string, std::string>>;

const char* close_side(bool is_long) {
    return is_long ? "SELL" : "BUY";
}

}  // namespace

std::string format_decimal(double x) {
    char buf[400];
    auto [end, ec] =
        std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::fixed, 8);
    if (ec != std::errc{}) return "0";
    std::string s(buf, end);
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    return s;
}

std::string entry_client_id(std::string_view id, uint64_t part) {
    std::string out = "oe";
    if (part != 0) {
        std::string key(8, '\0');
        for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<char>(part >> (8 * i));
        const std::string mac = crypto::hmac_sha256(key, id);
        uint64_t h = 0;
        for (size_t i = 0; i < 8; ++i) h = (h << 8) | static_cast<unsigned char>(mac[i]);
        constexpr std::string_view kDigits62 =
            "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
        std::string check(5, '0');
        for (size_t i = check.size(); i > 0; --i, h /= 62) check[i - 1] = kDigits62[h % 62];
        out += check;
    }
    for (char c : id) {
        if (out.size() == 36) break;
        if (alnum(c)) out += c;
    }
    return out;
}

ClientIdOwner client_id_owner(std::string_view id) {
    if (id.starts_with("autoclose-") || id.starts_with("adl_autoclose") ||
        id.starts_with("settlement_autoclose"))
        return ClientIdOwner::Exchange;
    if (id.size() < 2) return ClientIdOwner::Foreign;
    if (id.starts_with("oe") && id.size() >= 18 && id.size() <= 36) {
        bool ok = true;
        for (char c : id.substr(2)) ok = ok && alnum(c);
        if (ok) return ClientIdOwner::Ours;
    }
    if (id.starts_with("os")) {
        std::string_view rest = id.substr(2);
        size_t a = rest.find('-');
        if (a != std::string_view::npos) {
            size_t b = rest.find('-', a + 1);
            if (b != std::string_view::npos && rest.find('-', b + 1) == std::string_view::npos) {
                std::string_view p1 = rest.substr(0, a), p2 = rest.substr(a + 1, b - a - 1),
                                 p3 = rest.substr(b + 1);
                if (!p1.empty() && p1.size() <= 8 && digits(p2) && digits(p3))
                    return ClientIdOwner::Ours;
            }
        }
    }
    return ClientIdOwner::Foreign;
}

Result<std::string> market_open_query(std::string_view symbol, bool is_long,
                                      std::string_view client_id, double quantity, uint64_t ts) {
    VORLO_TRY(check(symbol, {quantity}));
    return http::query_string(Params{{"symbol", std::string(symbol)},
                                     {"side", is_long ? "BUY" : "SELL"},
                                     {"type", "MARKET"},
                                     {"quantity", format_decimal(quantity)},
                                     {"newClientOrderId", std::string(client_id)},
                                     {"newOrderRespType", "RESULT"},
                                     {"timestamp", std::to_string(ts)}});
}

Result<std::string> reduce_market_query(std::string_view symbol, bool is_long, double quantity,
                                        uint64_t ts) {
    VORLO_TRY(check(symbol, {quantity}));
    return http::query_string(Params{{"symbol", std::string(symbol)},
                                     {"side", close_side(is_long)},
                                     {"type", "MARKET"},
                                     {"quantity", format_decimal(quantity)},
                                     {"reduceOnly", "true"},
                                     {"newOrderRespType", "RESULT"},
                                     {"timestamp", std::to_string(ts)}});
}

namespace {
// The timestamp last, after the client id when there is one.
std::string with_client_id(Params p, std::string_view client_id, uint64_t ts) {
    if (!client_id.empty()) p.emplace_back("clientAlgoId", std::string(client_id));
    p.emplace_back("timestamp", std::to_string(ts));
    return http::query_string(p);
}
}  // namespace

Result<std::string> protective_query(std::string_view symbol, bool is_long, bool take_profit,
                                     double trigger_price, uint64_t ts,
                                     std::string_view client_id) {
    VORLO_TRY(check(symbol, {trigger_price}));
    return with_client_id(Params{{"algoType", "CONDITIONAL"},
                                 {"symbol", std::string(symbol)},
                                 {"side", close_side(is_long)},
                                 {"type", take_profit ? "TAKE_PROFIT_MARKET" : "STOP_MARKET"},
                                 {"triggerPrice", format_decimal(trigger_price)},
                                 {"closePosition", "true"},
                                 {"workingType", "CONTRACT_PRICE"}},
                          client_id, ts);
}

Result<std::string> reduce_stop_query(std::string_view symbol, bool is_long, double quantity,
                                      double trigger_price, uint64_t ts,
                                      std::string_view client_id) {
    VORLO_TRY(check(symbol, {quantity, trigger_price}));
    return with_client_id(Params{{"algoType", "CONDITIONAL"},
                                 {"symbol", std::string(symbol)},
                                 {"side", close_side(is_long)},
                                 {"type", "STOP_MARKET"},
                                 {"triggerPrice", format_decimal(trigger_price)},
                                 {"quantity", format_decimal(quantity)},
                                 {"reduceOnly", "true"},
                                 {"workingType", "CONTRACT_PRICE"}},
                          client_id, ts);
}

}  // namespace vorlo::binance
