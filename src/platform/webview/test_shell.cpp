#include "platform/webview/test_shell.h"

#include <httplib.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <list>
#include <mutex>

#include "platform/text.h"
#include "platform/webview/bridge_script.h"

namespace vorlo::webview {

namespace {

bool same_token(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

struct Subscriber {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::string> queue;
    bool closed = false;
};

}  // namespace

struct TestShell::Impl {
    const Assets& assets;
    uint16_t port;
    httplib::Server server;
    ShellHooks hooks;
    std::atomic<int> exit_code{0};
    std::atomic<bool> exiting{false};
    std::atomic<bool> window{true};
    std::atomic<bool> visible{true};

    std::mutex subs_mu;
    std::list<std::shared_ptr<Subscriber>> subs;

    explicit Impl(const Assets& a, uint16_t p) : assets(a), port(p) {}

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

TestShell::TestShell(const Assets& assets, uint16_t port, Random& random)
    : impl_(std::make_unique<Impl>(assets, port)), token_(hex_lower(random.bytes(24))) {}

TestShell::~TestShell() {
    impl_->close_all();
    impl_->server.stop();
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
std::optional<std::string> TestShell::install_tray(const TrayConfig&) {
    return std::nullopt;
}

void TestShell::activate() {
    if (impl_->hooks.activated) impl_->hooks.activated();
}

void TestShell::exit(int code) {
    impl_->exit_code = code;
    impl_->exiting = true;
    impl_->close_all();
    impl_->server.stop();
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
    srv.new_task_queue = [] { return new httplib::ThreadPool(32); };

    auto authorised_query = [token](const httplib::Request& req) {
        return req.has_param("token") && same_token(req.get_param_value("token"), token);
    };
    auto authorised_header = [token](const httplib::Request& req) {
        return same_token(req.get_header_value("x-vorlo-token"), token);
    };

    // Only loopback host names, so a page elsewhere cannot reach the shell
    // by pointing its own host name at 127.0.0.1.
    srv.set_pre_routing_handler([impl](const httplib::Request& req, httplib::Response& res) {
        const std::string host = req.get_header_value("Host");
        const std::string port = std::to_string(impl->port);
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
        return httplib::Server::HandlerResponse::Unhandled;
    });

    srv.Get("/shell.js",
            [authorised_query, token](const httplib::Request& req, httplib::Response& res) {
                if (!authorised_query(req)) {
                    res.status = 403;
                    return;
                }
                res.set_content(http_bridge_script(token), "text/javascript");
            });

    srv.Post(
        "/invoke", [impl, authorised_header](const httplib::Request& req, httplib::Response& res) {
            if (!authorised_header(req)) {
                res.status = 403;
                return;
            }
            auto body = json::parse(req.body, 256);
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
            bool handled = impl->hooks.dispatch &&
                           impl->hooks.dispatch(cmd->s, std::move(payload),
                                                [answer](bool ok, std::string& text) {
                                                    answer->set_value({ok, text});
                                                });
            std::pair<bool, std::string> r =
                handled ? fut.get()
                        : std::pair<bool, std::string>{false, "Command " + cmd->s + " not found"};
            if (r.first) {
                res.set_content(R"({"ok":true,"value":)" + r.second + "}", "application/json");
            } else {
                Json out = Json::object();
                out["ok"] = false;
                out["error"] = r.second;
                res.set_content(out.dump(-1, ' ', false, Json::error_handler_t::replace),
                                "application/json");
            }
        });

    srv.Get("/events",
            [impl, authorised_query](const httplib::Request& req, httplib::Response& res) {
                if (!authorised_query(req)) {
                    res.status = 403;
                    return;
                }
                auto sub = std::make_shared<Subscriber>();
                {
                    std::lock_guard g(impl->subs_mu);
                    impl->subs.push_back(sub);
                }
                res.set_header("Cache-Control", "no-store");
                res.set_chunked_content_provider(
                    "text/event-stream",
                    [sub](size_t, httplib::DataSink& sink) {
                        std::unique_lock lk(sub->mu);
                        sub->cv.wait_for(lk, std::chrono::seconds(15),
                                         [&] { return sub->closed || !sub->queue.empty(); });
                        if (sub->closed) {
                            sink.done();
                            return true;
                        }
                        if (sub->queue.empty()) {
                            lk.unlock();
                            return sink.write(": ping\n\n", 8);
                        }
                        std::string frames;
                        while (!sub->queue.empty()) {
                            frames += sub->queue.front();
                            sub->queue.pop_front();
                        }
                        lk.unlock();
                        return sink.write(frames.data(), frames.size());
                    },
                    [impl, sub](bool) {
                        std::lock_guard g(impl->subs_mu);
                        impl->subs.remove(sub);
                    });
            });

    // What the user does to the window, for tests: close it, or pick a menu item.
    srv.Post("/window/close",
             [impl, authorised_header](const httplib::Request& req, httplib::Response& res) {
                 if (!authorised_header(req)) {
                     res.status = 403;
                     return;
                 }
                 bool vetoed = impl->hooks.close_requested && impl->hooks.close_requested();
                 if (!vetoed) {
                     impl->window = false;
                     if (impl->hooks.exit_requested) impl->hooks.exit_requested();
                 }
                 res.set_content(vetoed ? "hidden" : "closed", "text/plain");
             });
    srv.Post("/menu",
             [impl, authorised_header](const httplib::Request& req, httplib::Response& res) {
                 if (!authorised_header(req) || !req.has_param("id")) {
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

    int port = impl_->port;
    if (port == 0) {
        port = srv.bind_to_any_port("127.0.0.1");
        if (port < 0) return 1;
    } else if (!srv.bind_to_port("127.0.0.1", port)) {
        std::fprintf(stderr, "test shell: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    impl_->port = static_cast<uint16_t>(port);
    std::printf("http://127.0.0.1:%d/?token=%s\n", port, token_.c_str());
    std::fflush(stdout);
    if (!impl_->exiting) srv.listen_after_bind();
    return impl_->exit_code;
}

}  // namespace vorlo::webview
