#include "fakes/fake_http.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <list>
#include <set>
#include <thread>

#include "platform/text.h"

namespace vorlo::fakes {

std::string RecordedRequest::header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (ascii_iequals(k, name)) return v;
    return {};
}

std::string RecordedRequest::param(const std::string& name) const {
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

struct FakeHttpServer::Impl {
    httplib::Server server;
    std::thread thread;
    mutable std::mutex mu;
    std::map<std::string, std::deque<ScriptedResponse>> queued;
    std::map<std::string, Handler> handlers;
    Handler fallback;
    std::map<std::string, std::function<void(const RecordedRequest&)>> watchers;
    std::vector<RecordedRequest> log;
    std::condition_variable log_cv;  // a request joined the log
    // Client ports of the connections whose request is being answered.
    std::set<int> busy;
    std::atomic<int64_t> answer_delay_ms{0};
    // close_after_each_answer, and the client ports of the connections that
    // have carried their answer.
    bool close_after_answer = false;
    std::set<int> answered_ports;
    // Connections closed without an answer: no answer of theirs is counted.
    std::set<int> dropped_ports;
    size_t most_busy = 0;
    size_t answered = 0;
    // hold_answers_until: the arrivals to wait for, those seen, the limit.
    std::condition_variable gate_cv;
    size_t gate_wanted = 0;
    size_t gate_seen = 0;
    std::chrono::milliseconds gate_limit{0};
    // hold_next_until: each hold, the requests waiting in one, and how the
    // ended ones ended.
    struct PathHold {
        std::string held, awaited;
        std::chrono::milliseconds limit{0};
        bool taken = false, arrived = false;
    };
    std::list<PathHold> holds;
    size_t held_now = 0, holds_ended = 0, holds_met = 0;
};

namespace {
std::string route_key(const std::string& method, const std::string& path) {
    return method + " " + path;
}

// Shuts the accepted sockets of this process that serve `port` and whose
// peer's port `pick` chooses. The serving thread's next write then fails,
// so SIGPIPE must not end the test.
template <class Pick>
void shut_connections(int port, Pick pick) {
    std::signal(SIGPIPE, SIG_IGN);
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) return;
    while (dirent* e = ::readdir(d)) {
        const int fd = std::atoi(e->d_name);
        if (fd <= 2) continue;
        sockaddr_in local{}, peer{};
        socklen_t ll = sizeof local, pl = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0 ||
            local.sin_family != AF_INET || ntohs(local.sin_port) != port)
            continue;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0) continue;
        if (pick(ntohs(peer.sin_port))) ::shutdown(fd, SHUT_RDWR);
    }
    ::closedir(d);
}
}  // namespace

FakeHttpServer::FakeHttpServer() : impl_(std::make_unique<Impl>()) {
    auto serve = [this](const httplib::Request& hreq, httplib::Response& hres) {
        RecordedRequest req;
        req.method = hreq.method;
        req.path = hreq.path;
        auto q = hreq.target.find('?');
        if (q != std::string::npos) req.query = hreq.target.substr(q + 1);
        for (const auto& [k, v] : hreq.params) req.params.emplace(k, v);
        for (const auto& [k, v] : hreq.headers) req.headers.emplace(k, v);
        req.body = hreq.body;
        req.remote_port = hreq.remote_port;
        req.at = std::chrono::steady_clock::now();
        {
            std::unique_lock lk(impl_->mu);
            if (impl_->answered_ports.erase(req.remote_port) > 0) {
                req.unanswered = true;
                impl_->log.push_back(req);
                impl_->dropped_ports.insert(req.remote_port);
                lk.unlock();
                shut_connections(port_, [&](int peer) { return peer == req.remote_port; });
                return;
            }
            impl_->busy.insert(req.remote_port);
            impl_->most_busy = std::max(impl_->most_busy, impl_->busy.size());
            const std::string key = route_key(req.method, req.path);
            for (auto& h : impl_->holds)
                if (h.awaited == key) h.arrived = true;
            impl_->gate_cv.notify_all();
            for (auto& h : impl_->holds) {
                if (h.taken || h.held != key) continue;
                h.taken = true;
                ++impl_->held_now;
                const bool met = impl_->gate_cv.wait_for(lk, h.limit, [&h] { return h.arrived; });
                --impl_->held_now;
                ++impl_->holds_ended;
                impl_->holds_met += met;
                break;
            }
            if (impl_->gate_wanted > 0) {
                ++impl_->gate_seen;
                impl_->gate_cv.notify_all();
                impl_->gate_cv.wait_for(lk, impl_->gate_limit,
                                        [this] { return impl_->gate_seen >= impl_->gate_wanted; });
            }
        }
        ScriptedResponse r = answer(req);
        if (r.drop) {
            {
                std::lock_guard lk(impl_->mu);
                impl_->busy.erase(req.remote_port);
                impl_->dropped_ports.insert(req.remote_port);
            }
            shut_connections(port_, [&](int peer) { return peer == req.remote_port; });
            return;
        }
        if (r.held.valid()) r.held.wait_for(std::chrono::minutes(1));
        const auto wait = r.delay + std::chrono::milliseconds(impl_->answer_delay_ms.load());
        if (wait.count() > 0) std::this_thread::sleep_for(wait);
        hres.status = r.status;
        for (const auto& [k, v] : r.headers) hres.set_header(k, v);
        if (r.stream && r.length) {
            hres.set_content_provider(
                *r.length, r.content_type,
                [next = r.stream](size_t, size_t left, httplib::DataSink& sink) {
                    auto chunk = next();
                    if (!chunk) return false;
                    if (chunk->empty()) return true;
                    return sink.write(chunk->data(), std::min(chunk->size(), left));
                });
        } else if (r.stream) {
            hres.set_chunked_content_provider(r.content_type,
                                              [next = r.stream](size_t, httplib::DataSink& sink) {
                                                  auto chunk = next();
                                                  if (!chunk) {
                                                      sink.done();
                                                      return true;
                                                  }
                                                  if (chunk->empty()) return true;
                                                  return sink.write(chunk->data(), chunk->size());
                                              });
        } else if (!r.chunks.empty()) {
            auto chunks = std::make_shared<std::vector<std::string>>(r.chunks);
            auto gap = r.chunk_gap;
            hres.set_chunked_content_provider(
                r.content_type,
                [chunks, gap, i = size_t(0)](size_t, httplib::DataSink& sink) mutable {
                    if (i > 0 && gap.count() > 0) std::this_thread::sleep_for(gap);
                    if (i < chunks->size()) {
                        const auto& c = (*chunks)[i++];
                        return sink.write(c.data(), c.size());
                    }
                    sink.done();
                    return true;
                });
        } else {
            hres.set_content(r.body, r.content_type);
        }
    };
    auto& s = impl_->server;
    s.Get(".*", serve);
    s.Post(".*", serve);
    s.Put(".*", serve);
    s.Delete(".*", serve);
    s.Patch(".*", serve);
    s.Options(".*", serve);
    // Small writes (stream frames, split answers) go out at once, as a real
    // service's would, instead of waiting on the delayed ack of the last one.
    impl_->server.set_tcp_nodelay(true);
    // Clients keep their connections alive, and each one holds a serving
    // thread while it idles: enough threads that none waits for another.
    impl_->server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    // Called once an answer is written: the connection idles from here on.
    impl_->server.set_logger([this](const httplib::Request& req, const httplib::Response&) {
        std::lock_guard lk(impl_->mu);
        impl_->busy.erase(req.remote_port);
        if (impl_->dropped_ports.erase(req.remote_port) > 0) return;
        ++impl_->answered;
        if (impl_->close_after_answer) impl_->answered_ports.insert(req.remote_port);
    });
    port_ = impl_->server.bind_to_any_port("127.0.0.1");
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
    while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeHttpServer::~FakeHttpServer() {
    stop();
}

void FakeHttpServer::stop() {
    if (!impl_->thread.joinable()) return;
    impl_->server.stop();
    // A serving thread whose client keeps its connection open would wait
    // out the keep-alive time for a next request before it lets go; close
    // the idle connections now. One still being answered finishes its
    // answer, and the stopped server takes no further request on it.
    std::set<int> busy;
    {
        std::lock_guard lk(impl_->mu);
        busy = impl_->busy;
    }
    shut_connections(port_, [&](int peer) { return !busy.contains(peer); });
    impl_->thread.join();
}

ScriptedResponse FakeHttpServer::answer(const RecordedRequest& req) {
    std::function<void(const RecordedRequest&)> watcher;
    {
        std::lock_guard lk(impl_->mu);
        if (auto w = impl_->watchers.find(route_key(req.method, req.path));
            w != impl_->watchers.end())
            watcher = w->second;
    }
    if (watcher) watcher(req);
    Handler h;
    {
        std::lock_guard lk(impl_->mu);
        impl_->log.push_back(req);
        impl_->log_cv.notify_all();
        auto key = route_key(req.method, req.path);
        auto q = impl_->queued.find(key);
        if (q != impl_->queued.end() && !q->second.empty()) {
            ScriptedResponse r = std::move(q->second.front());
            q->second.pop_front();
            return r;
        }
        auto it = impl_->handlers.find(key);
        if (it != impl_->handlers.end())
            h = it->second;
        else
            h = impl_->fallback;
    }
    if (h) return h(req);
    ScriptedResponse nf;
    nf.status = 404;
    nf.body = "{\"error\":\"not found\"}";
    return nf;
}

void FakeHttpServer::watch(const std::string& method, const std::string& path,
                           std::function<void(const RecordedRequest&)> f) {
    std::lock_guard lk(impl_->mu);
    impl_->watchers[route_key(method, path)] = std::move(f);
}

void FakeHttpServer::on(const std::string& method, const std::string& path, Handler h) {
    std::lock_guard lk(impl_->mu);
    impl_->handlers[route_key(method, path)] = std::move(h);
}

void FakeHttpServer::reply(const std::string& method, const std::string& path, ScriptedResponse r) {
    on(method, path, [r](const RecordedRequest&) { return r; });
}

void FakeHttpServer::enqueue(const std::string& method, const std::string& path,
                             ScriptedResponse r) {
    std::lock_guard lk(impl_->mu);
    impl_->queued[route_key(method, path)].push_back(std::move(r));
}

void FakeHttpServer::set_answer_delay(std::chrono::milliseconds d) {
    impl_->answer_delay_ms = d.count();
}

void FakeHttpServer::hold_answers_until(size_t arrivals, std::chrono::milliseconds at_most) {
    std::lock_guard lk(impl_->mu);
    impl_->gate_wanted = arrivals;
    impl_->gate_seen = 0;
    impl_->gate_limit = at_most;
}

void FakeHttpServer::hold_next_until(const std::string& method, const std::string& path,
                                     const std::string& until_method, const std::string& until_path,
                                     std::chrono::milliseconds at_most) {
    std::lock_guard lk(impl_->mu);
    impl_->holds.push_back(
        {route_key(method, path), route_key(until_method, until_path), at_most, false, false});
}

size_t FakeHttpServer::held_now() const {
    std::lock_guard lk(impl_->mu);
    return impl_->held_now;
}

size_t FakeHttpServer::holds_ended() const {
    std::lock_guard lk(impl_->mu);
    return impl_->holds_ended;
}

size_t FakeHttpServer::holds_met() const {
    std::lock_guard lk(impl_->mu);
    return impl_->holds_met;
}

size_t FakeHttpServer::most_in_flight() const {
    std::lock_guard lk(impl_->mu);
    return impl_->most_busy;
}

size_t FakeHttpServer::answered() const {
    std::lock_guard lk(impl_->mu);
    return impl_->answered;
}

void FakeHttpServer::fallback(Handler h) {
    std::lock_guard lk(impl_->mu);
    impl_->fallback = std::move(h);
}

std::vector<RecordedRequest> FakeHttpServer::requests() const {
    std::lock_guard lk(impl_->mu);
    return impl_->log;
}

std::vector<RecordedRequest> FakeHttpServer::requests(const std::string& method,
                                                      const std::string& path) const {
    std::lock_guard lk(impl_->mu);
    std::vector<RecordedRequest> out;
    for (const auto& r : impl_->log)
        if (r.method == method && r.path == path) out.push_back(r);
    return out;
}

size_t FakeHttpServer::count(const std::string& method, const std::string& path) const {
    return requests(method, path).size();
}

bool FakeHttpServer::wait_requests(const std::string& method, const std::string& path, size_t n,
                                   std::chrono::milliseconds at_most) const {
    std::unique_lock lk(impl_->mu);
    return impl_->log_cv.wait_for(lk, at_most, [&] {
        return static_cast<size_t>(std::count_if(impl_->log.begin(), impl_->log.end(),
                                                 [&](const RecordedRequest& r) {
                                                     return r.method == method && r.path == path;
                                                 })) >= n;
    });
}

void FakeHttpServer::drop_connections() {
    shut_connections(port_, [](int) { return true; });
}

void FakeHttpServer::close_after_each_answer(bool on) {
    std::lock_guard lk(impl_->mu);
    impl_->close_after_answer = on;
    impl_->answered_ports.clear();
}

void FakeHttpServer::clear_requests() {
    std::lock_guard lk(impl_->mu);
    impl_->log.clear();
}

}  // namespace vorlo::fakes
