#pragma once
// One-line pushes: a subsystem that meets an urgent event hands one line to
// the user's Telegram. The push picks the route from the settings, puts the
// product header above the line and queues it; one sender thread does the
// I/O, so no caller (the engine tick, a reconcile) ever waits on pacing or
// on a slow API.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/secret_string.h"
#include "telegram/api.h"

namespace vorlo::telegram {

enum class Category : uint8_t { KillSwitch = 0, BotError = 1, StopLoss = 2, DealClosed = 3 };
enum class Mode : uint8_t { Own, Official };

struct Categories {
    bool kill_switch = true;
    bool bot_error = true;
    bool stop_loss = true;
    bool deal_closed = true;
    bool on(Category c) const;
};

// What a push reads of the Telegram manager's state.
struct PushView {
    bool enabled = false;
    std::optional<Mode> mode;  // none: not chosen yet
    const SecretString* token = nullptr;
    std::optional<int64_t> chat_id;
    bool official_linked = false;
    bool blocked = false;
    Categories categories;
};

struct Route {
    enum class Kind : uint8_t { None, Own, Official };
    Kind kind = Kind::None;
    SecretString token;  // own route only; a copy, wiped with the route
    int64_t chat_id = 0;
};

// Where a line of this category goes; reads the view only.
Route choose_route(const PushView& view, Category category);
// "vorlo bot · LIVE" (or "· Paper"), a line feed, then the text unchanged.
std::string line_message(std::string_view text, bool live);

// The single sender: own-route lines go through the paced send, official
// ones to the relay's outbox through `to_official`.
class PushSender {
  public:
    using OfficialHandOver = std::function<void(std::vector<std::string> messages)>;
    // Lines waiting beyond this are dropped, newest first, so a long outage
    // cannot grow memory without end.
    static constexpr size_t kMaxQueued = 500;

    PushSender(OwnBot& bot, OfficialHandOver to_official);
    ~PushSender();  // sends nothing more; waits for a send under way
    PushSender(const PushSender&) = delete;
    PushSender& operator=(const PushSender&) = delete;

    // Queues the message for the route; returns at once. False when dropped.
    bool enqueue(Route route, std::string message);
    // Blocks until every queued line has been handled (tests, shutdown).
    void drain();

  private:
    struct Item {
        Route route;
        std::string message;
    };
    void run(std::stop_token st);

    OwnBot& bot_;
    OfficialHandOver to_official_;
    std::mutex mu_;
    std::condition_variable_any cv_;
    std::deque<Item> queue_;
    bool busy_ = false;
    std::jthread thread_;
};

// Decides the route under the caller's lock of the manager state (`view` is
// read there), then queues; never fails for the caller.
void send_line_for(PushSender& sender, const PushView& view, Category category,
                   std::string_view text, bool live);

}  // namespace vorlo::telegram
