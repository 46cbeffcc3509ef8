#pragma once
// The interpreter program, generated from src/pine/js at build time.
#include <string_view>

namespace vorlo::pine {

// UTF-8 JavaScript text; the byte after the view's end is a NUL.
std::string_view interpreter_text();

}  // namespace vorlo::pine
