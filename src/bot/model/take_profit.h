#pragma once
// Where a bot takes profit: one of the signal's take-profit prices, or a
// custom distance in percent from the fill.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/json.h"
#include "platform/json_reader.h"

namespace vorlo::bot::model {

struct TakeProfitTarget {
    enum class Kind : uint8_t { Tp1, Tp2, Tp3, Custom };
    static constexpr std::array<std::string_view, 4> kNames{"tp1", "tp2", "tp3", "custom"};

    Kind kind = Kind::Tp1;
    double pct = 0;  // percent; used by Custom only

    static TakeProfitTarget tp1() { return {Kind::Tp1, 0}; }
    static TakeProfitTarget tp2() { return {Kind::Tp2, 0}; }
    static TakeProfitTarget tp3() { return {Kind::Tp3, 0}; }
    static TakeProfitTarget custom(double pct) { return {Kind::Custom, pct}; }
    bool is_custom() const { return kind == Kind::Custom; }

    // The percent only counts for a custom target.
    bool operator==(const TakeProfitTarget& o) const {
        return kind == o.kind && (kind != Kind::Custom || pct == o.pct);
    }
};

// Per-symbol targets; keys exactly as read, in byte order.
using TakeProfitOverrides = std::map<std::string, TakeProfitTarget>;

// The label of the target an open position carries when none was recorded.
std::string default_tp_target();

void to_json(Json& j, const TakeProfitTarget& v);
Status read_json(const json::Ctx& c, const json::Value& v, TakeProfitTarget& out);

}  // namespace vorlo::bot::model
