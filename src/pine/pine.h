#pragma once
// Compiling and running users' Pine scripts in the embedded interpreter.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "pine/host.h"
#include "platform/json.h"
#include "platform/result.h"
#include "platform/runtime.h"

namespace vorlo::pine {

struct RunSuccess {
    std::vector<std::string> fired;
    uint64_t bars = 0;
    std::vector<std::pair<std::string, double>> numeric_inputs;
    uint64_t elapsed_ms = 0;
};

using RunVerdict = std::variant<RunSuccess, PineErrorInfo>;

inline constexpr size_t kMaxCompileCommandBytes = 512000;

// Never fails: every failure is inside the CompileInfo.
CompileInfo compile(Runtime& rt, std::string_view source);

// Runs the script over closed bars (oldest first) and reports what fired on
// the last one. `interval_ms` 0 means unknown.
RunVerdict run_last_bar(Runtime& rt, std::string_view source, const std::vector<PineBar>& bars,
                        const Json& inputs, std::string_view symbol, uint64_t interval_ms);

// The run request text of PineHost.run with its bars written in; run_last_bar
// writes it without bars and hands them over as doubles instead.
std::string run_request_text(std::string_view source, const std::vector<PineBar>& bars,
                             const Json& inputs, std::string_view symbol, uint64_t interval_ms);

// The step after the engine call: turns a run reply text into a verdict.
RunVerdict verdict_from_reply(std::string_view reply_text, uint64_t elapsed_ms);
// The step after the engine call for compile.
CompileInfo compile_info_from_reply(std::string_view reply_text, std::string hash);

// UI command "pine_compile": the CompileInfo as JSON, or "pineScriptTooLarge|500"
// / "pineCompileFailed".
Result<Json> pine_compile_command(Runtime& rt, const std::string& source);

}  // namespace vorlo::pine
