#pragma once
// The text form of the strategy records. Keys come in the order the Json
// value holds them; reals take their shortest round-trip form, whole values
// below 1e16 keeping ".0" and very large or small magnitudes an exponent
// ("1000.0", "0.0002", "1e16", "1e-7"); a value that is not finite is null.
// The same value always gives the same bytes: other parts fingerprint a
// configuration by hashing its compact text.
#include <string>

#include "platform/json.h"

namespace vorlo::bot::strategy::model {

// A finite double in the form above; "null" otherwise.
std::string real_text(double v);

// No white space anywhere.
std::string compact_text(const Json& j);
// One member or element per line, two spaces per level, "key": value.
std::string pretty_text(const Json& j);

}  // namespace vorlo::bot::strategy::model
