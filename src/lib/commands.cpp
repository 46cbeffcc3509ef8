#include "lib/commands.h"

#include <exception>
#include <future>
#include <unordered_map>
#include <utility>

namespace vorlo::cmd {

// ---- Args -------------------------------------------------------------

Args::Args(std::string_view command, const json::Value& payload, bool bytes_payload)
    : command_(command), payload_(payload), bytes_(bytes_payload) {}

std::string Args::invalid(std::string_view key, std::string_view detail) const {
    std::string out = "invalid args `";
    out += key;
    out += "` for command `";
    out += command_;
    out += "`: ";
    out += detail;
    return out;
}

Status Args::lookup(std::string_view key, bool required, const json::Value*& out) const {
    out = nullptr;
    if (bytes_) {
        return Err{invalid(key, "command " + command_ + " expected a value for key " +
                                    std::string(key) + " but the IPC call used a bytes payload")};
    }
    if (payload_.is_object()) {
        // The last of repeated members counts, as for any JSON consumer.
        for (const auto& [k, v] : payload_.members) {
            if (k == key) out = &v;
        }
    }
    if (!out && required) {
        return Err{
            invalid(key, "command " + command_ + " missing required key " + std::string(key))};
    }
    return {};
}

// ---- CommandThread ----------------------------------------------------

CommandThread::CommandThread() : thread_([this] { main(); }) {}

CommandThread::~CommandThread() {
    {
        std::lock_guard g(mu_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (std::this_thread::get_id() == thread_.get_id()) {
        thread_.detach();  // the last owner went away inside a command
    } else {
        thread_.join();
    }
}

void CommandThread::post(std::function<void()> job) {
    {
        std::lock_guard g(mu_);
        jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
}

bool CommandThread::on_this_thread() const {
    return std::this_thread::get_id() == thread_.get_id();
}

void CommandThread::main() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lk(mu_);
            cv_.wait(lk, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

// ---- Registry ---------------------------------------------------------

namespace {
struct Entry {
    const CommandSpec* spec;
    Handler handler;
};

// The reply of a queued call. A job that is dropped unrun (a pool that has
// stopped) still answers, so no caller waits for ever.
class PendingCall {
  public:
    explicit PendingCall(Reply reply) : reply_(std::move(reply)) {}
    ~PendingCall() {
        if (reply_) reply_(false, "commandCancelled");
    }
    PendingCall(const PendingCall&) = delete;
    PendingCall& operator=(const PendingCall&) = delete;
    Reply take() { return std::exchange(reply_, nullptr); }

  private:
    Reply reply_;
};

// Runs one call: reads and acts through the handler, then answers once.
void run_call(const Entry& e, const std::string& name, const json::Value& payload,
              const Reply& reply, bool bytes_payload) {
    Args args(name, payload, bytes_payload);
    std::optional<Result<Json>> r;
    try {
        r.emplace(e.handler(args));
    } catch (const std::exception&) {
        // A handler must not throw; the page still gets its one answer.
        r.emplace(Err{"commandFailed"});
    }
    if (!r->ok()) {
        reply(false, r->error());
        return;
    }
    std::string text;
    try {
        text = r->value().dump();
    } catch (const std::exception& ex) {
        reply(false, ex.what());
        return;
    }
    reply(true, std::move(text));
}
}  // namespace

struct Registry::Impl {
    Post post;
    std::shared_ptr<CommandThread> thread;
    mutable std::mutex mu;
    std::unordered_map<std::string_view, std::shared_ptr<const Entry>>
        entries;  // keys point into the table

    std::shared_ptr<const Entry> find(std::string_view name) const {
        if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
        std::lock_guard g(mu);
        auto it = entries.find(name);
        return it == entries.end() ? nullptr : it->second;
    }
};

Registry::Registry(Post post, std::shared_ptr<CommandThread> sync_thread)
    : impl_(std::make_shared<Impl>()) {
    impl_->post = std::move(post);
    impl_->thread = sync_thread ? std::move(sync_thread) : std::make_shared<CommandThread>();
}

std::string Registry::not_found(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

bool Registry::add(std::string_view name, Handler handler) {
    const CommandSpec* spec = find_spec(name);
    if (!spec || !handler) return false;
    std::lock_guard g(impl_->mu);
    return impl_->entries
        .emplace(spec->name, std::make_shared<const Entry>(Entry{spec, std::move(handler)}))
        .second;
}

bool Registry::has(std::string_view name) const {
    return impl_->find(name) != nullptr;
}

bool Registry::dispatch(std::string name, json::Value payload, Reply reply, bool bytes_payload) {
    auto entry = impl_->find(name);
    if (!entry) return false;
    auto call = std::make_shared<PendingCall>(std::move(reply));
    auto job = [entry, name = std::move(name), payload = std::move(payload), call, bytes_payload] {
        run_call(*entry, name, payload, call->take(), bytes_payload);
    };
    if (entry->spec->mode == Mode::Async) {
        if (impl_->post) {
            impl_->post(std::move(job));
        } else {
            job();
        }
        return true;
    }
    if (impl_->thread->on_this_thread()) {
        job();  // a command calling another: the thread is already ours
    } else {
        impl_->thread->post(std::move(job));
    }
    return true;
}

Result<Json> Registry::call_value(std::string_view name, json::Value payload, bool bytes_payload) {
    auto done = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    auto answer = done->get_future();
    const bool handled = dispatch(
        std::string(name), std::move(payload),
        [done](bool ok, std::string text) {
            done->set_value({ok, std::move(text)});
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

}  // namespace vorlo::cmd
