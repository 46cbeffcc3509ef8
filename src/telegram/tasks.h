#pragma once
// The two background tasks: the notifier (every 30 s, what is new since the
// cursors) and the own bot's update poller (link codes and chat commands).
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/runtime.h"
#include "telegram/manager.h"

namespace vorlo::telegram {

namespace poll {

enum class ChatCommand : uint8_t { Status, Stop, Help };

struct Route {
    enum class Kind : uint8_t { Ignore, Link, RunCommand, CommandsOff };
    Kind kind = Kind::Ignore;
    int64_t chat_id = 0;
    std::optional<std::string> label;  // Link
    ChatCommand command = ChatCommand::Help;
};

inline constexpr uint64_t kCommandMaxAgeMs = 120'000;

// Pure: what one received message asks for.
Route route(const Message& msg, std::optional<int64_t> linked_chat,
            const std::optional<Linking>& pending, bool commands_enabled, uint64_t now);

std::string status_text(bool live, const DeskStatusLine& s);
std::string help_text(bool live);
std::string stop_text(bool live, bool stopped, std::optional<int64_t> open);
std::string link_text(bool live, bool commands_enabled);
std::string commands_off_text(bool live);
std::string run_command(TelegramManager& m, ChatCommand c);

// Routes and answers one update of a poll made with `token`.
void handle(TelegramManager& m, const SecretString& token, const Update& update);

// At most one "getUpdates" and what it brought. True: poll again at once;
// false: nothing to listen for, wait the idle pause. `pause` sleeps after an
// error; `cancelled` ends a long poll early.
bool poll_once(TelegramManager& m, const std::function<void(int64_t ms)>& pause,
               const std::function<bool()>& cancelled = {});

}  // namespace poll

namespace tasks {

// One notifier round.
void notifier_tick(TelegramManager& m);

struct Tasks {
    Runtime::Thread notifier;
    Runtime::Thread poller;
};
// Loads the settings and the token, then starts the notifier and the poller.
Tasks spawn(TelegramManager& m, Runtime& runtime);

}  // namespace tasks

}  // namespace vorlo::telegram
