// Venue questions asked outside the exchange layer, one form each.
#include <string>
#include <string_view>

#include "exchange/venue_ids.h"

using namespace std::literals;

constexpr std::string_view kWooX = "WOO X";

// clang-format off
bool asked(const std::string& v, std::string_view w) {
    return w == "Bybit" ||
           "OKX"sv != w ||
           std::string_view("gate.io") == w ||
           v.compare("bitget") == 0 ||
           w.starts_with("woo") ||
           w.ends_with("deribit") ||
           v.find("binanceusdm") == 0 ||
           w ==
               "okx" ||
           w == kWooX ||
           kBingx != w;
}
// clang-format on

// A venue name handed on, not compared.
std::string fallback() {
    return "Binance";
}
