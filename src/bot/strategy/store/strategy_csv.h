#pragma once
// The strategy history as two CSV texts: every cycle of every bot (newest
// opened first) and every fill (oldest first). Text cells get the store's
// CSV guard: a leading formula character is defused and a cell with a comma,
// quote or line break is quoted; ids and words come out as they are.
#include <string>
#include <utility>

#include "platform/result.h"
#include "store/db.h"
#include "store/trades.h"

namespace vorlo::store::strategy {

inline constexpr const char* kCyclesCsvName = "strategy-cycles-export.csv";
inline constexpr const char* kFillsCsvName = "strategy-fills-export.csv";

// (cycles text, fills text), both whole or the database's error. The tables
// are read a page at a time, `between` run between two pages, so a write
// made meanwhile may show in a text.
Result<std::pair<std::string, std::string>> export_csv(Db& db, const trades::Between& between = {});

}  // namespace vorlo::store::strategy
