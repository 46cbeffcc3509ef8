#pragma once
// Telegram Bot API client: one call shape for every method, the reply
// envelope, a fixed set of error codes, the update records, message
// clipping, and the paced send every own-bot message leaves through.
//
// The bot token sits in the request path, so no address built here is ever
// logged or put in an error text; every failure is one of the codes below.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/http.h"
#include "platform/json.h"
#include "platform/json_reader.h"
#include "platform/result.h"
#include "platform/secret_string.h"

namespace vorlo::telegram {

inline constexpr std::string_view kBotApiBase = "https://api.telegram.org";
inline constexpr std::chrono::milliseconds kRequestTimeout{15'000};
inline constexpr uint64_t kSendSpacingMs = 1100;
// Telegram's limit is 4096 UTF-16 units; the rest is headroom.
inline constexpr size_t kMaxTextUnits = 4000;

// The endpoint to use: the public one, or in a build that allows loopback
// servers (the test builds), an http(s) base on a loopback host.
std::string bot_api_base(const std::optional<std::string>& override_base);

struct Chat {
    int64_t id = 0;
    std::string type;
    std::optional<std::string> username;
    std::optional<std::string> first_name;
    // "@username", else the first name, else none.
    std::optional<std::string> label() const;
};

struct Message {
    Chat chat;
    int64_t date = 0;
    std::optional<std::string> text;
};

struct Update {
    int64_t update_id = 0;
    std::optional<Message> message;
};

Status read_json(const json::Ctx& c, const json::Value& v, Chat& out);
Status read_json(const json::Ctx& c, const json::Value& v, Message& out);
Status read_json(const json::Ctx& c, const json::Value& v, Update& out);

// The envelope's "result", or an error code.
Result<json::Value> parse_reply(uint16_t status, std::string_view body);
std::string status_code(uint16_t status);
std::string transport_code(const http::Error& e);
// The text as it may be sent: at most kMaxTextUnits UTF-16 units, a longer
// one cut on a character boundary and ended with "…".
std::string clip(std::string_view text);

class Api {
  public:
    // `transport` is for tests; none builds a client with the 15 s time-out.
    explicit Api(std::string_view base, std::shared_ptr<http::Transport> transport = nullptr);

    const std::string& base() const { return base_; }

    // One request; no retry. When the API answered 429 with
    // parameters.retry_after, `retry_after_s` receives it.
    // `cancelled`, polled while it runs, ends it early (a long poll at quit).
    Result<json::Value> call(const SecretString& token, std::string_view method, const Json& body,
                             std::chrono::milliseconds timeout,
                             std::optional<uint64_t>* retry_after_s = nullptr,
                             std::function<bool()> cancelled = {}) const;

  private:
    std::string base_;
    std::shared_ptr<http::Transport> transport_;
};

// Serialises every send and keeps them kSendSpacingMs apart (the official
// relay's sends take it too).
struct SendGate {
    std::mutex mu;
    // When the last send finished (wall ms), or later when the API asked
    // for a pause.
    uint64_t last_finish_ms = 0;
};

// What the status view shows of the sends and polls.
struct SendRecord {
    std::optional<std::string> last_error;
    bool last_error_from_poll = false;
    std::optional<uint64_t> last_sent_at;
};

// The own bot's delivery path: the client, the gate and where outcomes go.
struct OwnBot {
    OwnBot(std::string_view base, const Clock& clock, Sleeper& sleeper,
           std::shared_ptr<http::Transport> transport = nullptr)
        : api(base, std::move(transport)), clock(clock), sleeper(sleeper) {}

    Api api;
    SendGate send_gate;
    const Clock& clock;
    Sleeper& sleeper;
    std::mutex record_mu;
    SendRecord record;
    // Where the outcome of a send goes instead of `record` (the manager's
    // state); called after the gate was released.
    std::function<void(const Status& outcome, uint64_t now)> on_outcome;

    SendRecord snapshot() {
        std::lock_guard lk(record_mu);
        return record;
    }
};

namespace tasks {
// Sends one message to one chat through the gate and records the outcome.
Status send(OwnBot& bot, const SecretString& token, int64_t chat_id, std::string_view text);
}  // namespace tasks

}  // namespace vorlo::telegram
