#pragma once
// The page's command channel: one table from command name to handler.
// Subsystems register their handlers at start-up; a name that is in the
// command table but whose handler is not registered is answered exactly like
// an unknown name.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/json.h"
#include "platform/json_reader.h"
#include "platform/result.h"

namespace vorlo::cmd {

enum class Mode { Sync, Async };

// The arguments of one call. Handlers read their JSON arguments first, in
// declared order, and return the first error unchanged; nothing may change
// before every argument has been read.
class Args {
  public:
    Args(std::string_view command, const json::Value& payload, bool bytes_payload = false);

    // "invalid args `k` for command `c`: command c missing required key k" when absent.
    template <class T>
    Result<T> req(std::string_view key) const {
        const json::Value* v = nullptr;
        VORLO_TRY(lookup(key, /*required=*/true, v));
        T out{};
        json::Ctx ctx;
        auto st = json::read_value(ctx, *v, out);
        if (!st) return Err{invalid(key, st.error())};
        return out;
    }

    // Absent key or null: nullopt.
    template <class T>
    Result<std::optional<T>> opt(std::string_view key) const {
        const json::Value* v = nullptr;
        VORLO_TRY(lookup(key, /*required=*/false, v));
        if (!v || v->is_null()) return std::optional<T>{};
        T out{};
        json::Ctx ctx;
        auto st = json::read_value(ctx, *v, out);
        if (!st) return Err{invalid(key, st.error())};
        return std::optional<T>(std::move(out));
    }

    const json::Value& payload() const { return payload_; }
    std::string_view command() const { return command_; }
    // "invalid args `{key}` for command `{command}`: {detail}"
    std::string invalid(std::string_view key, std::string_view detail) const;

  private:
    Status lookup(std::string_view key, bool required, const json::Value*& out) const;
    std::string command_;
    const json::Value& payload_;
    bool bytes_;
};

// A handler returns the result value (Json null for "no value") or an error string.
using Handler = std::function<Result<Json>(const Args&)>;

// One JSON argument of a command.
struct ArgSpec {
    std::string_view key;
    std::string_view type;  // "string", "boolean", "u32", "u64", "number", or a record/enum name
    bool optional = false;
};

// One row of the command table.
struct CommandSpec {
    std::string_view name;
    Mode mode;
    std::vector<std::string_view> keys;  // JSON argument keys in declared order
    std::vector<ArgSpec> args;           // the same keys with their types
    std::string_view result;  // the result's JSON form ("null", "string", "array of X", ...)
    int by = 0;               // number of the implementing subsystem
};

// All 173 rows, in table order.
const std::vector<CommandSpec>& command_table();
// Exact, byte-for-byte match; nullptr for any other name.
const CommandSpec* find_spec(std::string_view name);

inline constexpr size_t kShortestName = 8;
inline constexpr size_t kLongestName = 28;

// The one thread that runs synchronous commands, one at a time in arrival
// order, so a slow command (a key derivation) never blocks the window's
// main loop. Jobs still queued when it is destroyed are run first.
class CommandThread {
  public:
    CommandThread();
    ~CommandThread();
    CommandThread(const CommandThread&) = delete;
    CommandThread& operator=(const CommandThread&) = delete;

    void post(std::function<void()> job);
    bool on_this_thread() const;

  private:
    void main();
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

// Delivers exactly one answer: ok with the result's compact JSON text, or
// not ok with the error text.
using Reply = std::function<void(bool ok, std::string text)>;

class Registry {
  public:
    using Post = std::function<void(std::function<void()>)>;

    // `post` runs asynchronous commands as tasks (the Runtime's pool);
    // without it they run inline, which tests may want. Synchronous commands
    // run on `sync_thread`, or on a command thread of the registry's own.
    explicit Registry(Post post = {}, std::shared_ptr<CommandThread> sync_thread = nullptr);

    // Registers the handler of a table name; false (and nothing registered)
    // for a name that is not in the table or already has a handler. The run
    // mode comes from the table.
    bool add(std::string_view name, Handler handler);
    bool has(std::string_view name) const;

    // Returns false without touching `reply` when the name is unknown or not
    // registered; the shell then answers "Command {} not found". Otherwise
    // the call is queued (sync: on the command thread; async: as a task) and
    // `reply` is called exactly once, from that thread.
    bool dispatch(std::string name, json::Value payload, Reply reply, bool bytes_payload = false);

    // For tests and the loopback shell: calls a command the way the page
    // does and waits for its answer. Unknown names give "Command {} not found".
    Result<Json> call(std::string_view name, const Json& args = Json::object());
    // The same, with a payload as the page's channel delivers it.
    Result<Json> call_value(std::string_view name, json::Value payload, bool bytes_payload = false);

    // "Command {} not found"
    static std::string not_found(std::string_view name);

  private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace vorlo::cmd
