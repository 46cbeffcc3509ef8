#pragma once
// One engine call: a fresh QuickJS runtime on a thread of its own, with
// memory, stack and time limits, making a single PineHost call.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "pine/host.h"
#include "platform/runtime.h"

namespace vorlo::pine::runtime {

enum class Entry { Compile, Run, Outputs };

// The native forms of the hottest built-ins (pine/native.h), or the
// interpreter's own code for every built-in; both give the same values.
enum class Helpers { Native, Script };

inline constexpr size_t kThreadStackBytes = 16u * 1024 * 1024;
inline constexpr size_t kMemoryLimitBytes = 256u * 1024 * 1024;
inline constexpr size_t kEngineStackBytes = 8u * 1024 * 1024;
inline constexpr int kInterruptAfterMs = 4000;
inline constexpr int kRunBudgetMs = 3000;

using CallResult = std::variant<std::string, PineErrorInfo>;

// Blocks until the engine thread has ended. The runtime makes the thread and
// caps the engines alive at once; further calls wait for a turn.
CallResult call(Runtime& rt, Entry entry, std::string_view argument,
                Helpers helpers = Helpers::Native);
// A run whose bars are not in the request text but in `bars`: t, o, h, l,
// c, v of each bar in turn, handed to PineHost.run as a second argument,
// the ArrayBuffer of those doubles.
CallResult call_run(Runtime& rt, std::string_view request, std::span<const double> bars);

// The same call with another program in place of the interpreter and another
// interrupt time; for tests that need engine faults the interpreter never makes.
CallResult call_program(Runtime& rt, Entry entry, std::string_view argument,
                        std::string_view program, int interrupt_after_ms);

// The engine thread's work, on the calling thread (whose stack must be larger
// than the engine's stack limit).
CallResult call_here(Entry entry, std::string_view argument, std::string_view program,
                     int interrupt_after_ms);

}  // namespace vorlo::pine::runtime
