#pragma once
// The assistant's stored settings (model, the user's prompt and its saved
// versions), the gateway key in the keychain, and the shared helpers of the
// assistant's commands.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data_dir.h"
#include "platform/json.h"
#include "platform/json_reader.h"
#include "platform/keychain.h"
#include "platform/result.h"
#include "platform/secret_string.h"
#include "store/store.h"

namespace vorlo::assistant {

inline constexpr std::string_view kSettingsKey = "assistant.settings";

struct PromptVersion {
    uint64_t saved_at_ms = 0;
    std::string text;
    bool operator==(const PromptVersion&) const = default;
};

struct PromptState {
    PromptState();
    std::string text;
    std::vector<PromptVersion> history;  // newest first

    Status save(std::string_view text, uint64_t now_ms);
    Status restore(uint64_t saved_at_ms, uint64_t now_ms);
    // Replaces an earlier default the user never changed by the current one.
    bool migrate();
    bool operator==(const PromptState&) const = default;
};

struct Settings {
    std::optional<std::string> model;
    PromptState prompt;
    bool operator==(const Settings&) const = default;
};

void to_json(Json& j, const PromptVersion& v);
void to_json(Json& j, const PromptState& p);
void to_json(Json& j, const Settings& s);
Status read_json(const json::Ctx& c, const json::Value& v, PromptVersion& out);
Status read_json(const json::Ctx& c, const json::Value& v, PromptState& out);
Status read_json(const json::Ctx& c, const json::Value& v, Settings& out);

// The user's gateway key; its bytes are wiped when it goes.
class ApiKey {
  public:
    static Result<ApiKey> parse(std::string_view text);
    std::string_view text() const { return key_.view(); }

  private:
    explicit ApiKey(std::string_view k) : key_(k) {}
    SecretString key_;
};

// Where the store and the keychain are.
struct Place {
    const DataDir& data_dir;
    store::StoreManager& store;
};

Result<std::filesystem::path> dir(const DataDir& data_dir);
Json unavailable(std::string_view reason);
uint64_t now_ms();

// Never fails: anything unreadable gives the defaults.
Settings load_settings(const Place& place);
Status save_settings(const Place& place, const Settings& settings);

std::optional<ApiKey> read_key(SecretStore& secrets);
// Stores a valid key; false when the keychain refused it.
bool store_key(SecretStore& secrets, const ApiKey& key);
void remove_key(SecretStore& secrets);

// Model id check: 1 to 200 printable ASCII bytes without spaces, after trimming.
Result<std::string> parse_model(std::string_view text);

}  // namespace vorlo::assistant
