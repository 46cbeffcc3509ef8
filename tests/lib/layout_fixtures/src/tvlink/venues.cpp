// Venue questions asked outside the exchange layer, one form each.
#include <string>
#include <string_view>

#include "exchange/venue_ids.h"

using namespace std::literals;

constexpr std::string_view kWooX = "WOO X";
std::string_view const kEastBybit = "bybit";
const auto& kRefDeribit = "deribit";

// clang-format off
bool asked(const std::string& v, std::string_view w, std::u8string_view u) {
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
           kBingx != w ||
           w == kEastBybit ||
           kRefDeribit == w ||
           u == u8"okx" ||
           iequals(lower(trim(strip(v))), "gate") ||
           g_strcmp0(v.c_str(), "bitget") == 0 ||
           g_ascii_strcasecmp(v.c_str(), "WOO") == 0 ||
           std::ranges::equal(w, "okex"sv) ||
           v.compare(std::string("okx")) == 0 ||
           v.find(std::string("gate")) == 0 ||
           v.ends_with(std::string_view("bitget")) ||
           v.compare(0, 3, std::string_view("okx")) == 0 ||
           std::string_view("bybit").compare(v) == 0 ||
           "bybit"sv.compare(v) == 0 ||
           std::ranges::equal(v, std::string_view("okx")) ||
           kEastBybit.compare(v) == 0;
}
// clang-format on

// A venue name handed on, not compared.
std::string fallback() {
    return "Binance";
}
