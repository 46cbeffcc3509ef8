#pragma once
// One-line pushes: a subsystem that meets an urgent event hands one line to
// the user's Telegram. The push only queues the line and returns; one sender
// thread picks the route from the settings at send time, puts the product
// header above the line and does the I/O, so no caller (the engine tick, a
// reconcile) ever waits on pacing, on a slow API or on the Telegram lock.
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
#include "telegram/notify.h"
#include "telegram/settings.h"

namespace vorlo::telegram {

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

// Where a line of this category goes; reads the view only. No category:
// the notifier's choice, which has no switch to look at.
Route choose_route(const PushView& view, std::optional<Category> category);

// The single sender: own-route lines go through the paced send, official
// ones to the relay's outbox through `to_official`.
class PushSender {
  public:
    // Decides the route of a line when its turn comes.
    using Resolve = std::function<Route(Category)>;
    using OfficialHandOver = std::function<void(std::vector<std::string> messages)>;
    // Lines waiting beyond this are dropped, newest first, so a long outage
    // cannot grow memory without end.
    static constexpr size_t kMaxQueued = 500;

    PushSender(OwnBot& bot, Resolve resolve, OfficialHandOver to_official);
    ~PushSender();  // sends nothing more; waits for a send under way
    PushSender(const PushSender&) = delete;
    PushSender& operator=(const PushSender&) = delete;

    // Queues the message; returns at once. False when dropped.
    bool enqueue(Category category, std::string message);
    // Blocks until every queued line has been handled (tests, shutdown).
    void drain();

  private:
    struct Item {
        Category category = Category::BotError;
        std::string message;
    };
    void run(std::stop_token st);

    OwnBot& bot_;
    Resolve resolve_;
    OfficialHandOver to_official_;
    std::mutex mu_;
    std::condition_variable_any cv_;
    std::deque<Item> queue_;
    bool busy_ = false;
    std::jthread thread_;
};

// Queues the line with its header; never fails for the caller.
void send_line_for(PushSender& sender, Category category, std::string_view text, bool live);

}  // namespace vorlo::telegram
