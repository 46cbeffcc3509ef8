#pragma once
// The exchange layer may ask which venue it is.
#include <string_view>

inline constexpr std::string_view kBingx = "bingx";

inline bool is_bingx(std::string_view v) {
    return v == kBingx || v == "bingx";
}
