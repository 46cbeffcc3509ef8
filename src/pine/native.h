#pragma once
// Native forms of the interpreter's hottest per-bar built-ins (ta.sma, the
// smoothers behind ta.ema and ta.rma, ta.rsi, ta.bb and the crosses), offered
// to it as the global object PineNative. Each keeps the state the script form
// keeps and does the same arithmetic in the same order, so every value is the
// same double; the interpreter uses them when they are there and its own code
// otherwise.
#include <quickjs.h>

namespace vorlo::pine::native {

// Defines PineNative on the context's global object; false when out of memory.
bool install(JSContext* ctx);

}  // namespace vorlo::pine::native
