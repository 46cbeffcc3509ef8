#pragma once
// Each book under BTC moves of −10, −20, −30 and +10 % within the hour, its
// concentration and the three checks against the user's thresholds. Pure.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"
#include "risk/model.h"
#include "riskview/exposure.h"

namespace vorlo::riskview::stress {

inline constexpr std::array<double, 4> kMoves{-10, -20, -30, 10};
inline constexpr double kMinPriceFactor = 0.01;
inline constexpr size_t kTopLosses = 5;

struct Contribution {
    std::string id;
    std::string symbol;
    std::string label;
    exposure::Source source = exposure::Source::Signal;
    double pnl = 0;
    std::optional<std::string> exit;
    std::optional<std::string> basis;  // key left out when absent
};
void to_json(Json& j, const Contribution& v);

struct BookResult {
    double pnl = 0;
    std::optional<double> pct_of_capital;
    std::optional<double> btc_share_pct;
    std::vector<Contribution> top;
    uint32_t included = 0;
    uint32_t excluded = 0;
    uint32_t estimated = 0;
};
void to_json(Json& j, const BookResult& v);

struct Scenario {
    double btc_move_pct = 0;
    BookResult book;
};
void to_json(Json& j, const Scenario& v);

struct Concentration {
    std::optional<double> same_direction_pct;
    std::optional<exposure::Dir> dominant;
    std::optional<std::string> top_coin;
    std::optional<double> top_coin_pct;
    std::optional<double> avg_beta;
    uint32_t with_beta = 0;
};
void to_json(Json& j, const Concentration& v);

enum class CheckKey : uint8_t { SameDirection, SingleCoin, Stress20 };
inline constexpr std::array<std::string_view, 3> kCheckKeyNames{"sameDirection", "singleCoin",
                                                                "stress20"};
enum class Level : uint8_t { Ok, Warn, Danger, Unavailable };
inline constexpr std::array<std::string_view, 4> kLevelNames{"ok", "warn", "danger", "unavailable"};

struct Check {
    CheckKey key = CheckKey::SameDirection;
    std::optional<double> value;
    double threshold = 0;
    Level level = Level::Unavailable;
    std::optional<uint64_t> since_ms;
};
void to_json(Json& j, const Check& v);

struct BookStress {
    bool live = false;
    uint32_t exposures = 0;
    double capital = 0;
    std::vector<Scenario> scenarios;
    Concentration concentration;
    std::vector<Check> checks;
};
void to_json(Json& j, const BookStress& v);

// One row to sum, with its BTC share (0..1) when it has a beta.
struct Row {
    Contribution c;
    std::optional<double> btc_share;
};
BookResult aggregate(std::vector<Row> rows, uint32_t excluded, double capital);

// The one-bar shock of an exposure at `mark` for a BTC move.
Bar shock_bar(uint64_t at_ms, double mark, double beta, double btc_move_pct);

BookResult scenario(const std::vector<Item>& items, uint64_t at_ms, double btc_move_pct,
                    const exposure::PositionRules& rules);
BookStress book_stress(const std::vector<Item>& items, bool live,
                       const risk::model::ViewThresholds& thresholds, uint64_t at_ms,
                       const exposure::PositionRules& rules);

// The symbol without a trailing "USDT" (whole when nothing would remain).
std::string coin_of(std::string_view symbol);

}  // namespace vorlo::riskview::stress
