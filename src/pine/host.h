#pragma once
// Messages between the native host and the interpreter's PineHost object:
// the records read from its replies and the records written for the page.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/json.h"
#include "platform/json_reader.h"

namespace vorlo::pine {

struct PineErrorInfo {
    std::string kind;
    std::string message;
    uint32_t line = 1;
    uint32_t col = 1;
    bool operator==(const PineErrorInfo&) const = default;
};

enum class TriggerKind { Alert, Shape };

struct TriggerInfo {
    std::string id;
    TriggerKind kind = TriggerKind::Alert;
    std::string title;
    uint32_t line = 0;
};

struct PineBar {
    uint64_t t = 0;
    double o = 0, h = 0, l = 0, c = 0, v = 0;
};

struct CompileInfo {
    bool ok = false;
    std::optional<PineErrorInfo> error;
    std::string title;
    bool overlay = false;
    std::vector<json::Value> inputs;  // as the interpreter wrote them
    std::vector<TriggerInfo> triggers;
    std::string hash;
};

// Errors the host makes itself always point at the script's start.
PineErrorInfo host_error(std::string kind, std::string message);

Status read_json(const json::Ctx& c, const json::Value& v, PineErrorInfo& out);
Status read_json(const json::Ctx& c, const json::Value& v, TriggerKind& out);
Status read_json(const json::Ctx& c, const json::Value& v, TriggerInfo& out);

Json to_json(const PineErrorInfo& e);
Json to_json(TriggerKind k);
Json to_json(const TriggerInfo& t);
Json to_json(const PineBar& b);
Json to_json(const CompileInfo& c);

// Trigger id -> title, for naming fired triggers.
std::vector<std::pair<std::string, std::string>> trigger_titles(
    const std::vector<TriggerInfo>& triggers);

namespace host {

struct CompileReply {
    bool ok = false;
    std::optional<PineErrorInfo> error;
    std::string title;
    bool overlay = false;
    std::vector<json::Value> inputs;
    std::vector<TriggerInfo> triggers;
};

struct RunOk {
    std::vector<std::string> fired;
    uint64_t bars = 0;
    std::vector<std::pair<std::string, double>> numeric_inputs;
};

struct RunReply {
    bool ok = false;
    std::optional<PineErrorInfo> error;
    std::optional<RunOk> run;  // only when all three run fields are present and well formed
};

Result<CompileReply> read_compile_reply(std::string_view text);
Result<RunReply> read_run_reply(std::string_view text);

// {kind "runtime", message "Pine runner: unreadable engine reply ({})"}.
PineErrorInfo reply_error(std::string_view reader_error);

}  // namespace host
}  // namespace vorlo::pine
