#pragma once
// The user's risk level with its fixed row of limits, the stored risk
// settings (config.json) and the view the page gets of them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json.h"
#include "platform/json_reader.h"
#include "platform/result.h"

namespace vorlo::risk::model {

enum class RiskLevel : uint8_t { Cautious, Calm, Balanced, Ambitious, Greedy };
inline constexpr std::array<std::string_view, 5> kRiskLevelNames{"cautious", "calm", "balanced",
                                                                 "ambitious", "greedy"};
std::string_view text(RiskLevel v);
void to_json(Json& j, const RiskLevel& v);
Status read_json(const json::Ctx& c, const json::Value& v, RiskLevel& out);

// One level's limits; percents are plain percent numbers (6 means 6 %).
struct RiskLimits {
    RiskLevel level = RiskLevel::Cautious;
    uint8_t max_leverage = 0;
    uint8_t max_concurrent_positions = 0;
    double max_capital_pct = 0;
    double daily_loss_limit_pct = 0;
    double fr_threshold_pct = 0;
    double max_depth_share_pct = 0;
    bool operator==(const RiskLimits&) const = default;
};
void to_json(Json& j, const RiskLimits& v);

// The fixed row of a level; the user never edits these.
RiskLimits limits_for(RiskLevel level);

// The daily loss limit in force: an override counts only when finite and
// above 0, and then only lowers the level's limit.
double effective_daily_loss_pct(RiskLevel level, std::optional<double> override_pct);

struct ViewThresholds {
    double same_direction_pct = 80.0;
    double single_coin_pct = 40.0;
    double stress20_pct = 25.0;
    bool operator==(const ViewThresholds&) const = default;
};
void to_json(Json& j, const ViewThresholds& v);
// Missing keys take their defaults.
Status read_json(const json::Ctx& c, const json::Value& v, ViewThresholds& out);
// None when all three are in range, else the code of the first bad one.
std::optional<std::string> check_thresholds(const ViewThresholds& t);

// The least balance the settings hold: a file's smaller one is read as this,
// a setter refuses a smaller one.
inline constexpr double kMinBalance = 1.0;

struct RiskConfig {
    RiskLevel level = RiskLevel::Cautious;
    double balance = 1000.0;
    bool close_on_stop = true;
    std::optional<double> daily_loss_override_pct;
    ViewThresholds view_thresholds;
    bool operator==(const RiskConfig&) const = default;
};
void to_json(Json& j, const RiskConfig& v);
// `level` is required; the other keys take their defaults.
Status read_json(const json::Ctx& c, const json::Value& v, RiskConfig& out);
// The file's text: two-space indented, keys in declared order.
std::string write_config_text(const RiskConfig& c);
// The file's content, or the reader's message. The balance is raised to kMinBalance.
Result<RiskConfig> read_config_text(std::string_view text);

struct RiskState {
    RiskLimits limits;
    double balance = 0;
    bool close_on_stop = true;
    double max_capital_quote = 0;
    std::optional<double> daily_loss_override_pct;
    double effective_daily_loss_pct = 0;
    bool daily_loss_override_capped = false;
    ViewThresholds view_thresholds;
    std::optional<std::string> config_unreadable;  // key left out when absent
};
void to_json(Json& j, const RiskState& v);

RiskState state_of(const RiskConfig& c, std::optional<std::string> unreadable);

}  // namespace vorlo::risk::model
