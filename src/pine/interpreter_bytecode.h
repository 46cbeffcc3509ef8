#pragma once
// The interpreter program, compiled from src/pine/js to engine bytecode at
// build time by tools/pine_bytecode.
#include <cstdint>
#include <span>

namespace vorlo::pine {

// QuickJS bytecode of the bundled script, written by the same engine build
// that loads it.
std::span<const uint8_t> interpreter_bytecode();

}  // namespace vorlo::pine
