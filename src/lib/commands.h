#pragma once
// The page's command channel: one table from command name to handler.
// Subsystems register their handlers at start-up; a name that is in the
// command table but whose handler is not registered is answered exactly like
// an unknown name.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// One row of the command table.
struct CommandSpec {
    std::string_view name;
    Mode mode;
    std::vector<std::string_view> keys;  // JSON argument keys in declared order
};

// All 173 rows, in table order.
const std::vector<CommandSpec>& command_table();
const CommandSpec* find_spec(std::string_view name);

// Delivers exactly one answer: ok with the result's compact JSON text, or
// not ok with the error text.
using Reply = std::function<void(bool ok, std::string text)>;

class Registry {
public:
    // `post` runs asynchronous commands as tasks (the Runtime's pool);
    // without it they run inline, which tests may want.
    explicit Registry(std::function<void(std::function<void()>)> post = {});

    // Registers the handler of a table name; false (and nothing registered)
    // for a name that is not in the table. The run mode comes from the table.
    bool add(std::string_view name, Handler handler);
    bool has(std::string_view name) const;

    // Returns false without touching `reply` when the name is unknown or not
    // registered; the shell then answers "Command {} not found".
    bool dispatch(std::string name, json::Value payload, Reply reply, bool bytes_payload = false);

    // For tests and the loopback shell: calls a command the way the page
    // does and waits for its answer. Unknown names give "Command {} not found".
    Result<Json> call(std::string_view name, const Json& args = Json::object());

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace vorlo::cmd
