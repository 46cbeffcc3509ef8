#include "platform/webview/test_shell.h"

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <list>
#include <mutex>
#include <optional>

#include "platform/crypto.h"
#include "platform/json_value.h"
#include "platform/secret_string.h"
#include "platform/text.h"
#include "platform/webview/bridge_script.h"
#include "platform/webview/shell_server.h"

namespace vorlo::webview {

namespace {

bool same_token(std::string_view a, std::string_view b) {
    return crypto::constant_time_equal(a, b);
}

constexpr size_t kMaxBody = TestShell::kMaxBody;
constexpr size_t kMaxEventStreams = TestShell::kMaxEventStreams;
// The server refuses on their heads the bodies it will not hold.
static_assert(kMaxBody == ShellServer::kMaxBody);

// Event streams hold one server worker each for their whole life; they are
// bounded well below the pool, so calls find workers free.
constexpr size_t kWorkers = TestShell::kWorkers;

// A stream wakes this often to notice a reader that went away (its slot
// frees then), and sends a comment after kPingAfterPolls quiet wakes.
constexpr auto kStreamPoll = std::chrono::milliseconds(500);
constexpr unsigned kPingAfterPolls = 30;

struct Subscriber {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::string> queue;
    bool closed = false;
    unsigned quiet_polls = 0;  // the stream's own thread only
};

// Who may reach a route, decided from the request line and headers alone.
enum class Gate { Page, QueryToken, HeaderToken };

std::optional<Gate> gate_of(const std::string& method, const std::string& path) {
    const bool get = method == "GET" || method == "HEAD";
    if (get && (path == "/shell.js" || path == "/events")) return Gate::QueryToken;
    if (get) return Gate::Page;
    if (method == "POST" && (path == "/invoke" || path == "/window/close" || path == "/menu"))
        return Gate::HeaderToken;
    return std::nullopt;
}

// The whole body, or nothing with the refusal in `res` when it is larger than
// kMaxBody or cannot be read.
std::optional<std::string> read_body(const httplib::Request& req, httplib::Response& res,
                                     const httplib::ContentReader& reader) {
    if (req.get_header_value<uint64_t>("Content-Length") > kMaxBody) {
        res.status = 413;
        return std::nullopt;
    }
    // The body may carry a password: it is read into one buffer of the
    // announced size, and one that outgrows its buffer (no length given)
    // moves to a larger one only after the old one was wiped.
    std::string body;
    body.reserve(static_cast<size_t>(req.get_header_value<uint64_t>("Content-Length")));
    bool fits = true;
    const bool read = reader([&](const char* data, size_t n) {
        if (n > kMaxBody - body.size()) {
            fits = false;
            return false;
        }
        if (body.size() + n > body.capacity()) {
            std::string larger;
            larger.reserve(std::max(body.capacity() * 2, body.size() + n));
            larger.append(body);
            wipe_std_string(body);
            body.swap(larger);
        }
        body.append(data, n);
        return true;
    });
    if (!fits || !read) {
        wipe_std_string(body);
        res.status = fits ? 400 : 413;
        return std::nullopt;
    }
    return body;
}

// Sends `text` as the JSON answer; an answer may hold a revealed key. The
// body is a plain one (a content provider stops writing once the server is
// stopping, so app_quit's own answer would be lost), wiped by the logger once
// it is written.
void send_wiped(httplib::Response& res, std::shared_ptr<std::string> text) {
    res.set_content(*text, "application/json");
    wipe_std_string(*text);
}

}  // namespace

struct TestShell::Impl {
    const Assets& assets;
    std::atomic<uint16_t> port;
    ShellServer server;
    ShellHooks hooks;
    std::atomic<int> exit_code{0};
    std::atomic<bool> exiting{false};
    std::atomic<bool> window{true};
    std::atomic<bool> visible{true};

    std::mutex subs_mu;
    std::list<std::shared_ptr<Subscriber>> subs;

    Impl(const Assets& a, uint16_t p, Runtime& runtime)
        : assets(a), port(p), server(runtime, kWorkers) {}

    void broadcast(const std::string& frame) {
        std::lock_guard g(subs_mu);
        for (auto& s : subs) {
            {
                std::lock_guard sg(s->mu);
                s->queue.push_back(frame);
            }
            s->cv.notify_one();
        }
    }

    void close_all() {
        std::lock_guard g(subs_mu);
        for (auto& s : subs) {
            {
                std::lock_guard sg(s->mu);
                s->closed = true;
            }
            s->cv.notify_one();
        }
    }
};

TestShell::TestShell(const Assets& assets, uint16_t port, Runtime& runtime, Random& random)
    : impl_(std::make_unique<Impl>(assets, port, runtime)),
      runtime_(runtime),
      token_(hex_lower(random.bytes(24))) {}

TestShell::~TestShell() {
    impl_->close_all();
    impl_->server.stop();
    impl_->server.close_waiting();
}

uint16_t TestShell::port() const {
    return impl_->port.load();
}

bool TestShell::has_main_window() const {
    return impl_->window.load();
}
void TestShell::show_main() {
    impl_->visible = true;
}
void TestShell::hide_main() {
    impl_->visible = false;
}
void TestShell::set_tray_labels(std::string, std::string) {}
Status TestShell::install_tray(const TrayConfig&) {
    return {};
}

void TestShell::activate() {
    if (impl_->hooks.activated) impl_->hooks.activated();
}

void TestShell::exit(int code) {
    impl_->exit_code = code;
    impl_->exiting = true;
    impl_->close_all();
    impl_->server.stop();
    impl_->server.close_waiting();
}

void TestShell::emit(std::string_view event, const Json& payload) {
    Json frame = Json::object();
    frame["event"] = std::string(event);
    frame["payload"] = payload;
    impl_->broadcast("data: " + frame.dump(-1, ' ', false, Json::error_handler_t::replace) +
                     "\n\n");
}

int TestShell::run(ShellHooks hooks) {
    impl_->hooks = std::move(hooks);
    if (impl_->hooks.setup) {
        if (auto code = impl_->hooks.setup()) return *code;
    }
    auto& srv = impl_->server;
    auto* impl = impl_.get();
    const std::string token = token_;
    srv.set_payload_max_length(kMaxBody);
    // Runs after each answer is written: neither the request's body nor the
    // answer's stays in memory.
    srv.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        wipe_std_string(const_cast<std::string&>(req.body));
        wipe_std_string(const_cast<std::string&>(res.body));
    });

    // Every check happens here, before the server reads any body: only
    // loopback host names (so a page elsewhere cannot reach the shell by
    // pointing its own host name at 127.0.0.1), only the routes below, and
    // the token for all but the page itself.
    srv.set_pre_routing_handler([impl, token](const httplib::Request& req, httplib::Response& res) {
        const std::string host = req.get_header_value("Host");
        const std::string port = std::to_string(impl->port.load());
        const auto colon = host.rfind(':');
        const std::string_view name = colon == std::string::npos
                                          ? std::string_view(host)
                                          : std::string_view(host).substr(0, colon);
        const bool port_ok =
            colon != std::string::npos && std::string_view(host).substr(colon + 1) == port;
        if (!port_ok || (name != "127.0.0.1" && name != "localhost")) {
            res.status = 403;
            res.set_content("forbidden", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        }
        const auto gate = gate_of(req.method, req.path);
        if (!gate) {
            res.status = req.method == "POST" ? 404 : 405;
            return httplib::Server::HandlerResponse::Handled;
        }
        const bool authorised = *gate == Gate::Page ||
                                (*gate == Gate::QueryToken && req.has_param("token") &&
                                 same_token(req.get_param_value("token"), token)) ||
                                (*gate == Gate::HeaderToken &&
                                 same_token(req.get_header_value("x-vorlo-token"), token));
        if (!authorised) {
            res.status = 403;
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    srv.Get("/shell.js", [token](const httplib::Request&, httplib::Response& res) {
        res.set_content(http_bridge_script(token), "text/javascript");
    });

    srv.Post("/invoke", [impl](const httplib::Request& req, httplib::Response& res,
                               const httplib::ContentReader& reader) {
        auto text = read_body(req, res, reader);
        if (!text) {  // too large, or cut off
            res.set_content(res.status == 413 ? R"({"ok":false,"error":"requestTooLarge"})"
                                              : R"({"ok":false,"error":"invalidRequest"})",
                            "application/json");
            return;
        }
        auto body = json::parse_secret(*text, 256);
        // The body may carry a password or a key; so may its parse.
        wipe_std_string(*text);
        json::WipeOnExit wipe_body{body};
        const json::Value* cmd = body.ok() ? body->find("cmd") : nullptr;
        if (!cmd || !cmd->is_string()) {
            res.status = 400;
            res.set_content(R"({"ok":false,"error":"invalidRequest"})", "application/json");
            return;
        }
        const json::Value* args = body->find("args");
        json::Value payload = args ? *args : json::Value{};
        auto answer = std::make_shared<std::promise<std::pair<bool, std::string>>>();
        auto fut = answer->get_future();
        // The name may be a secret sent in the wrong place: an unknown one
        // is wiped where the dispatcher took it, and so is its answer.
        bool handled =
            impl->hooks.dispatch && impl->hooks.dispatch(std::string(cmd->s), std::move(payload),
                                                         [answer](bool ok, std::string& text) {
                                                             answer->set_value({ok, text});
                                                         });
        std::pair<bool, std::string> r =
            handled ? fut.get() : std::pair<bool, std::string>{false, not_found_text(cmd->s)};
        auto out = std::make_shared<std::string>();
        if (r.first) {
            out->reserve(r.second.size() + 24);
            out->append(R"({"ok":true,"value":)").append(r.second).push_back('}');
        } else {
            std::string quoted = json_quoted(r.second);
            out->reserve(quoted.size() + 32);
            out->append(R"({"ok":false,"error":)").append(quoted).push_back('}');
            wipe_std_string(quoted);
        }
        wipe_std_string(r.second);
        send_wiped(res, std::move(out));
        if (!handled) scrub_stack();
    });

    srv.Get("/events", [impl](const httplib::Request&, httplib::Response& res) {
        auto sub = std::make_shared<Subscriber>();
        {
            std::lock_guard g(impl->subs_mu);
            if (impl->subs.size() >= kMaxEventStreams) {
                res.status = 503;
                res.set_content("tooManyEventStreams", "text/plain");
                return;
            }
            impl->subs.push_back(sub);
        }
        res.set_header("Cache-Control", "no-store");
        res.set_chunked_content_provider(
            "text/event-stream",
            [sub](size_t, httplib::DataSink& sink) {
                std::unique_lock lk(sub->mu);
                sub->cv.wait_for(lk, kStreamPoll,
                                 [&] { return sub->closed || !sub->queue.empty(); });
                if (sub->closed) {
                    sink.done();
                    return true;
                }
                std::string frames;
                while (!sub->queue.empty()) {
                    frames += sub->queue.front();
                    sub->queue.pop_front();
                }
                lk.unlock();
                if (frames.empty()) {
                    if (!sink.is_writable()) return false;  // the reader went away
                    if (++sub->quiet_polls < kPingAfterPolls) return true;
                    frames = ": ping\n\n";
                }
                sub->quiet_polls = 0;
                return sink.write(frames.data(), frames.size());
            },
            [impl, sub](bool) {
                std::lock_guard g(impl->subs_mu);
                impl->subs.remove(sub);
            });
    });

    // What the user does to the window, for tests: close it, or pick a menu
    // item. Neither reads a body.
    srv.Post("/window/close", [impl](const httplib::Request&, httplib::Response& res,
                                     const httplib::ContentReader&) {
        bool vetoed = impl->hooks.close_requested && impl->hooks.close_requested();
        if (!vetoed) {
            impl->window = false;
            if (impl->hooks.exit_requested) impl->hooks.exit_requested();
        }
        res.set_content(vetoed ? "hidden" : "closed", "text/plain");
    });
    srv.Post("/menu", [impl](const httplib::Request& req, httplib::Response& res,
                             const httplib::ContentReader&) {
        if (!req.has_param("id")) {
            res.status = 403;
            return;
        }
        if (impl->hooks.menu) impl->hooks.menu(req.get_param_value("id"));
        res.set_content("ok", "text/plain");
    });

    srv.Get(R"(/.*)", [impl](const httplib::Request& req, httplib::Response& res) {
        std::string_view raw = req.target;
        if (auto q = raw.find_first_of("?#"); q != std::string_view::npos) raw = raw.substr(0, q);
        auto served = impl->assets.serve(raw);
        if (!served.ok()) {
            res.status = 404;
            res.set_content(served.error(), "text/plain");
            return;
        }
        if (served->csp) res.set_header("Content-Security-Policy", *served->csp);
        res.set_header("Cache-Control", "no-store");
        res.set_content(std::move(served->body), served->content_type);
    });

    int port = impl_->port.load();
    if (port == 0) {
        port = srv.bind_to_any_port("127.0.0.1");
        if (port < 0) return 1;
    } else if (!srv.bind_to_port("127.0.0.1", port)) {
        std::fprintf(stderr, "test shell: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    srv.widen_backlog();
    impl_->port = static_cast<uint16_t>(port);
    std::printf("http://127.0.0.1:%d/?token=%s\n", port, token_.c_str());
    std::fflush(stdout);
    if (!impl_->exiting) srv.listen_after_bind();
    return impl_->exit_code;
}

}  // namespace vorlo::webview
