#include "platform/command/registry.h"

#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "platform/runtime.h"
#include "platform/secret_string.h"

namespace vorlo::cmd {

namespace {
struct Entry {
    const CommandSpec* spec;
    Handler handler;
};

// Overwrites every text of a call's answer (the payload's are wiped by
// json::wipe): a call may carry a password, an answer a revealed key.
void wipe(Json& j) {
    if (j.is_string()) {
        wipe_std_string(j.get_ref<std::string&>());
    } else if (j.is_structured()) {
        for (auto& e : j) wipe(e);
    }
}

// The reply of a queued call. A job that is dropped unrun (a lane or pool
// that has stopped) still answers, so no caller waits for ever.
class PendingCall {
  public:
    explicit PendingCall(Reply reply) : reply_(std::move(reply)) {}
    ~PendingCall() {
        if (reply_) {
            std::string text = "commandCancelled";
            reply_(false, text);
        }
    }
    PendingCall(const PendingCall&) = delete;
    PendingCall& operator=(const PendingCall&) = delete;
    Reply take() { return std::exchange(reply_, nullptr); }

  private:
    Reply reply_;
};

Result<Json> run_handler(const Entry& e, Args& args) {
    try {
        return e.handler(args);
    } catch (const std::exception&) {
        // A handler must not throw; the page still gets its one answer.
        return Err{"commandFailed"};
    }
}

// Runs one call: reads and acts through the handler, then answers once.
void run_call(const Entry& e, const std::string& name, json::Value& payload, const Reply& reply,
              bool bytes_payload) {
    std::optional<Result<Json>> r;
    {
        Args args(name, payload, bytes_payload);
        r.emplace(run_handler(e, args));
    }
    std::string text;
    bool ok = r->ok();
    if (!ok) {
        text = r->error();
    } else {
        try {
            text = r->value().dump();
        } catch (const std::exception& ex) {
            ok = false;
            text = ex.what();
        }
        wipe(r->value());
    }
    wipe(payload);
    reply(ok, text);
    wipe_std_string(text);
}
}  // namespace

struct Registry::Impl {
    const Table* table;
    SerialLane* lane;
    Post post;
    mutable std::mutex mu;
    std::unordered_map<std::string_view, std::shared_ptr<const Entry>>
        entries;  // keys point into the table

    std::shared_ptr<const Entry> find(std::string_view name) const {
        if (name.size() < table->shortest_name() || name.size() > table->longest_name())
            return nullptr;
        std::lock_guard g(mu);
        auto it = entries.find(name);
        return it == entries.end() ? nullptr : it->second;
    }
};

Registry::Registry(const Table& table, Runtime& runtime)
    : Registry(table, runtime.commands(),
               [&runtime](std::function<void()> job) { runtime.post(std::move(job)); }) {}

Registry::Registry(const Table& table, SerialLane& lane, Post post)
    : impl_(std::make_shared<Impl>()) {
    impl_->table = &table;
    impl_->lane = &lane;
    impl_->post = std::move(post);
}

const Table& Registry::table() const {
    return *impl_->table;
}

std::string Registry::not_found(std::string_view name) {
    constexpr std::string_view head = "Command ", tail = " not found";
    std::string out;
    out.reserve(head.size() + name.size() + tail.size());
    out.append(head).append(name).append(tail);
    return out;
}

bool Registry::add(std::string_view name, Handler handler) {
    const CommandSpec* spec = impl_->table->find(name);
    if (!spec || !handler) return false;
    std::lock_guard g(impl_->mu);
    return impl_->entries
        .emplace(spec->name, std::make_shared<const Entry>(Entry{spec, std::move(handler)}))
        .second;
}

bool Registry::wrap(std::string_view name, const std::function<Handler(Handler)>& around) {
    std::lock_guard g(impl_->mu);
    auto it = impl_->entries.find(name);
    if (it == impl_->entries.end()) return false;
    Handler next = around(it->second->handler);
    if (!next) return false;
    it->second = std::make_shared<const Entry>(Entry{it->second->spec, std::move(next)});
    return true;
}

bool Registry::has(std::string_view name) const {
    return impl_->find(name) != nullptr;
}

std::vector<std::string_view> Registry::registered() const {
    std::vector<std::string_view> out;
    std::lock_guard g(impl_->mu);
    for (const auto& row : impl_->table->rows())
        if (impl_->entries.count(row.name)) out.push_back(row.name);
    return out;
}

bool Registry::dispatch(std::string name, json::Value payload, Reply reply, bool bytes_payload) {
    auto entry = impl_->find(name);
    if (!entry) {
        // Not run, but it may have carried a secret all the same, in its
        // arguments or in place of its name.
        json::wipe(payload);
        wipe_std_string(name);
        return false;
    }
    auto call = std::make_shared<PendingCall>(std::move(reply));
    auto job = [entry, name = std::move(name), payload = std::move(payload), call,
                bytes_payload]() mutable {
        run_call(*entry, name, payload, call->take(), bytes_payload);
        // The call's frames lay below this one: a password or a key may
        // still stand in them (Argon2 hashes the password in blocks on the
        // stack), on the command lane or a pool worker alike.
        scrub_stack();
    };
    if (entry->spec->mode == Mode::Async) {
        if (impl_->post) {
            impl_->post(std::move(job));
        } else {
            job();
        }
        return true;
    }
    if (impl_->lane->on_this_thread()) {
        job();  // a command calling another: the lane is already ours
    } else {
        impl_->lane->post(std::move(job));
    }
    return true;
}

Result<Json> Registry::call_value(std::string_view name, json::Value payload, bool bytes_payload) {
    auto done = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    auto answer = done->get_future();
    const bool handled = dispatch(
        std::string(name), std::move(payload),
        [done](bool ok, std::string& text) {
            done->set_value({ok, text});
        },
        bytes_payload);
    if (!handled) return Err{not_found(name)};
    auto [ok, text] = answer.get();
    if (!ok) return Err{std::move(text)};
    return Json::parse(text);
}

Result<Json> Registry::call(std::string_view name, const Json& args) {
    return call_value(name, json::from_json(args));
}

Result<Json> Registry::probe(std::string_view name, Probe& probe) {
    auto entry = impl_->find(name);
    if (!entry) return Err{not_found(name)};
    json::Value empty;
    Args args(entry->spec->name, empty, false, &probe);
    return run_handler(*entry, args);
}

}  // namespace vorlo::cmd
