#pragma once
// The persisted Telegram settings (one compact JSON text in the store's meta
// table), the bot-token form, the page's preferences and the records of the
// official relay's replies.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/json_reader.h"
#include "platform/result.h"
#include "platform/secret_string.h"

namespace vorlo::telegram {

inline constexpr std::string_view kSettingsKey = "telegram.settings";
inline constexpr std::string_view kDefaultOfficialBot = "QuorvaneOvald_bot";

enum class Mode : uint8_t { Official, Own };
std::string_view mode_text(Mode m);
Status read_json(const json::Ctx& c, const json::Value& v, Mode& out);
void to_json(Json& j, const Mode& m);

enum class Category : uint8_t { KillSwitch = 0, BotError = 1, StopLoss = 2, DealClosed = 3 };

struct Categories {
    bool kill_switch = true;
    bool bot_error = true;
    bool stop_loss = true;
    bool deal_closed = true;
    bool on(Category c) const;
    bool operator==(const Categories&) const = default;
};
Status read_json(const json::Ctx& c, const json::Value& v, Categories& out);
void to_json(Json& j, const Categories& v);

// The marks up to which the notifier has reported.
struct Cursors {
    int64_t trade_id = 0;
    uint64_t cycle_closed_at = 0;
    uint64_t skip_at_ms = 0;
    uint64_t foreign_at_ms = 0;
    std::optional<uint64_t> live_floor;
    std::vector<std::string> live_sent;
    std::vector<std::string> live_pending;
    bool operator==(const Cursors&) const = default;
};
Status read_json(const json::Ctx& c, const json::Value& v, Cursors& out);
void to_json(Json& j, const Cursors& v);

struct Settings {
    std::optional<Mode> mode;
    bool enabled = false;
    bool commands_enabled = false;
    std::optional<int64_t> chat_id;
    std::optional<std::string> chat_label;
    std::optional<std::string> bot_username;
    Categories categories;
    Cursors cursors;
    int64_t update_offset = 0;
    bool official_linked = false;
    std::optional<std::string> official_chat_label;
    std::optional<uint64_t> official_linked_at;
    bool operator==(const Settings&) const = default;
};
Status read_json(const json::Ctx& c, const json::Value& v, Settings& out);
void to_json(Json& j, const Settings& v);
// Compact text, keys in writing order.
std::string settings_text(const Settings& s);
Result<Settings> parse_settings(std::string_view text);

// "{digits 1-20}:{30-64 of A-Z a-z 0-9 - _}" after trimming white space;
// "telegramTokenFormat" otherwise. The result is the trimmed token.
Result<SecretString> parse_bot_token(std::string_view text);

// The preferences as the page sends and sees them; all three keys required.
struct Prefs {
    bool enabled = false;
    bool commands_enabled = false;
    Categories categories;
};
Status read_json(const json::Ctx& c, const json::Value& v, Prefs& out);
void to_json(Json& j, const Prefs& v);

// A pending official link, as the relay gave it.
struct LinkReply {
    std::string code;
    std::string bot;
    std::string deep_link;
    uint64_t expires_at_ms = 0;
};

// The relay's status answer.
struct ServerView {
    std::optional<uint64_t> linked_at;
    std::string bot;
    std::optional<std::string> chat_label;
    bool available = false;
    bool linked = false;
};

}  // namespace vorlo::telegram
