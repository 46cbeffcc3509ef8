#pragma once
// The one JSON type for writing: key order is part of many stored and
// exchanged forms, so it is always the insertion-ordered variant.
#include <nlohmann/json.hpp>

namespace vorlo {
using Json = nlohmann::ordered_json;
}
