#pragma once
// The watch over each book's checks: one line when a check enters danger,
// then quiet until its value falls below 0.9 × the threshold.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "riskview/stress.h"

namespace vorlo::riskview::alerts {

inline constexpr double kRearmFactor = 0.9;

class AlertMap {
  public:
    // Updates the book's entries, stamps `sinceMs` on its checks in danger
    // and returns copies of those that fired now, in check order.
    std::vector<stress::Check> apply(bool live, std::vector<stress::Check>& checks,
                                     uint64_t now_ms);
    size_t size() const { return since_.size(); }

  private:
    std::map<std::pair<bool, stress::CheckKey>, uint64_t> since_;
};

// The line of one check; any of the three extras may be absent.
std::string line(const stress::Check& check, const std::optional<std::string>& top_coin,
                 const std::optional<std::string>& side_word, std::optional<double> loss);

// The lines of a book's fired checks, from the book's figures.
std::vector<std::string> lines_for(const stress::BookStress& book,
                                   const std::vector<stress::Check>& fired);

}  // namespace vorlo::riskview::alerts
