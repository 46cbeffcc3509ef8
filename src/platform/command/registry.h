#pragma once
// The page's command channel: handlers registered by name on the command
// table the entry hands in. A name that is in the table but has no handler is
// answered exactly like an unknown name.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command/args.h"
#include "platform/command/descriptor.h"
#include "platform/json.h"
#include "platform/json_reader.h"
#include "platform/result.h"

namespace vorlo {
class Runtime;
class SerialLane;
}  // namespace vorlo

namespace vorlo::cmd {

// A handler returns the result value (Json null for "no value") or an error string.
using Handler = std::function<Result<Json>(const Args&)>;

// Delivers exactly one answer: ok with the result's compact JSON text, or
// not ok with the error text. The text may hold a secret (a revealed key):
// the receiver uses it before it returns and keeps no copy.
using Reply = std::function<void(bool ok, std::string& text)>;

class Registry {
  public:
    using Post = std::function<void(std::function<void()>)>;

    // Synchronous commands run one at a time on the runtime's command lane,
    // asynchronous ones as tasks on its pool.
    Registry(const Table& table, Runtime& runtime);
    // The same with a lane and a task runner of the caller's; without `post`
    // asynchronous commands run inline, which tests may want.
    Registry(const Table& table, SerialLane& lane, Post post = {});

    const Table& table() const;

    // Registers the handler of a table name; false (and nothing registered)
    // for a name that is not in the table or already has a handler. The run
    // mode comes from the table.
    bool add(std::string_view name, Handler handler);
    // Puts `around` about a registered handler: the handler it returns runs
    // in the old one's place. False when the name has no handler.
    bool wrap(std::string_view name, const std::function<Handler(Handler)>& around);
    bool has(std::string_view name) const;
    // The names that have a handler, in table order.
    std::vector<std::string_view> registered() const;

    // Returns false without touching `reply` when the name is unknown or not
    // registered; the shell then answers "Command {} not found". Otherwise
    // the call is queued (sync: on the command lane; async: as a task) and
    // `reply` is called exactly once, from that thread. The payload's and
    // the answer's texts are wiped once the answer was delivered.
    bool dispatch(std::string name, json::Value payload, Reply reply, bool bytes_payload = false);

    // For tests and the loopback shell: calls a command the way the page
    // does and waits for its answer. Unknown names give "Command {} not found".
    Result<Json> call(std::string_view name, const Json& args = Json::object());
    // The same, with a payload as the page's channel delivers it.
    Result<Json> call_value(std::string_view name, json::Value payload, bool bytes_payload = false);

    // Runs a registered handler with recording arguments: the keys it reads,
    // in order, for the contract check (see Probe). The handler's own answer
    // when it read fewer than `serve` keys.
    Result<Json> probe(std::string_view name, Probe& probe);

    // "Command {} not found"
    static std::string not_found(std::string_view name);

  private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace vorlo::cmd
