#pragma once
// The model's six tools: five read-only readouts and one bot draft. The
// model reaches the application only through `ToolData`; results are
// capped, outside text is wrapped as untrusted, and a draft is checked
// before it goes back.
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "assistant/records.h"
#include "platform/json.h"

namespace vorlo::assistant::tools {

class ToolData {
  public:
    virtual ~ToolData() = default;
    virtual Json bots() = 0;
    virtual Json positions() = 0;
    virtual Json pnl() = 0;
    virtual Json risk() = 0;
    virtual Json before_you_trade() = 0;
    // (preset id, "dca" or "grid")
    virtual std::vector<std::pair<std::string, std::string>> presets() = 0;
    // (preset id, the stop rule of its stored history)
    virtual std::vector<std::pair<std::string, std::string>> history_stop_rules() = 0;
};

struct Refused {
    std::string code;
};

struct ToolOutcome {
    std::variant<Json, BotDraft, Refused> v;
    // "ok", "draft" or the refusal code.
    std::string label() const;
    // The tool message's text for the model.
    std::string content() const;
    const BotDraft* draft() const { return std::get_if<BotDraft>(&v); }
};

Json definitions();
// Routes one call; every text of a readout is masked before it leaves.
ToolOutcome dispatch(std::string_view name, std::string_view arguments, ToolData& data);
// The call's outcome as the data gave it, unmasked.
ToolOutcome route(std::string_view name, std::string_view arguments, ToolData& data);
// Masks every string value of a JSON tree in place.
void mask_strings(Json& value);

Json cap_arrays(const Json& value, size_t cap);
Json clean(Json value);
void wrap(Json& value);
void mark(Json& value, std::string_view rule);

}  // namespace vorlo::assistant::tools
