#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/webview/policy.h"
#include "platform/webview/test_shell.h"

namespace vorlo::testing {
const webview::AssetTable& shell_fixture_assets();
}

namespace vorlo::webview {
namespace {

using namespace std::chrono_literals;

// A client connection on a raw socket, for requests no well-behaved client
// sends: a body announced and never sent, streams held open, idle sockets.
class Conn {
  public:
    explicit Conn(uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Conn() { ::close(fd_); }
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;

    bool connected() const { return connected_; }
    bool send(std::string_view data) {
        while (!data.empty()) {
            const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }
    // Reads until `want` has arrived, the peer closed, or the limit passed.
    std::string read_until(std::string_view want, std::chrono::milliseconds limit = 20s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (received_.find(want) == std::string::npos && !closed_ &&
               std::chrono::steady_clock::now() < until) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) {
                closed_ = true;
                break;
            }
            received_.append(buf, static_cast<size_t>(n));
        }
        return received_;
    }
    // The status code of the response, once its head has arrived; 0 if none.
    int status() {
        const std::string r = read_until("\r\n\r\n");
        if (!r.starts_with("HTTP/1.1 ") || r.size() < 12) return 0;
        return std::stoi(r.substr(9, 3));
    }
    // True when a byte of an answer has arrived (a close alone is none).
    bool answered() const {
        char b = 0;
        return ::recv(fd_, &b, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
    }
    // True once the server has closed the connection.
    bool closed_by_server() {
        read_until("\x01never\x01", 30s);
        return closed_;
    }

  private:
    int fd_;
    bool connected_ = false;
    bool closed_ = false;
    std::string received_;
};

// A shell serving the fixture page; "echo" answers with its arguments,
// "hold" keeps its worker until the test lets it answer.
class TestShellServer : public ::testing::Test {
  protected:
    TestShellServer()
        : assets_(testing::shell_fixture_assets(), base_policy("https://ovald.app")) {}

    void SetUp() override {
        ShellHooks hooks;
        hooks.dispatch = [this](std::string name, json::Value payload, Reply reply) {
            if (name == "hold") {
                {
                    std::lock_guard g(hold_mu_);
                    holds_.push_back(std::move(reply));
                }
                hold_cv_.notify_all();
                return true;
            }
            if (name != "echo") return false;
            std::string text = json::to_json(payload).dump();
            reply(true, text);
            return true;
        };
        shell_ = std::make_unique<TestShell>(assets_, 0, runtime_);
        runner_ = std::thread(
            [this, hooks = std::move(hooks)]() mutable { shell_->run(std::move(hooks)); });
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (shell_->port() == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(5ms);
        ASSERT_NE(shell_->port(), 0);
        port_ = shell_->port();
    }
    void TearDown() override {
        release_holds();
        shell_->exit(0);
        runner_.join();
    }

    // Waits until `n` "hold" calls are each keeping a worker.
    bool holding(size_t n) {
        std::unique_lock lk(hold_mu_);
        return hold_cv_.wait_for(lk, 60s, [&] { return holds_.size() >= n; });
    }
    void release_holds() {
        std::vector<Reply> holds;
        {
            std::lock_guard g(hold_mu_);
            holds.swap(holds_);
        }
        for (auto& reply : holds) {
            std::string text = "true";
            reply(true, text);
        }
    }

    std::string head(std::string_view request_line, std::string extra = {}) const {
        return std::string(request_line) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
               "\r\n" + extra + "\r\n";
    }
    std::string token_header() const { return "x-vorlo-token: " + shell_->token() + "\r\n"; }
    std::string events_line() const { return "GET /events?token=" + shell_->token(); }

    httplib::Result invoke(const std::string& body, time_t read_timeout_s = 20) {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(read_timeout_s, 0);
        return client.Post("/invoke", httplib::Headers{{"x-vorlo-token", shell_->token()}}, body,
                           "application/json");
    }

    Runtime runtime_;
    Assets assets_;
    std::unique_ptr<TestShell> shell_;
    std::thread runner_;
    uint16_t port_ = 0;
    std::mutex hold_mu_;
    std::condition_variable hold_cv_;
    std::vector<Reply> holds_;
};

// Requests are refused on their request line and headers alone: a body
// announced as 200 MB, or of no length, or of one that is no number, is
// never waited for, and the connection closes so the body is not taken for a
// next request either.
TEST_F(TestShellServer, RefusesBeforeReadingTheBody) {
    const std::string huge = "Content-Length: 209715200\r\n";
    struct Case {
        std::string request;
        int status;
    };
    const std::vector<Case> cases = {
        {head("POST /invoke"), 403},
        {head("POST /invoke", "x-vorlo-token: wrong\r\n"), 403},
        {head("POST /window/close"), 403},
        {head("POST /menu?id=app-quit"), 403},
        {head("POST /elsewhere", token_header()), 404},
        {head("PUT /invoke", token_header()), 405},
        {head("POST /invoke", huge), 413},
        {head("GET /", huge), 413},
        {head("POST /invoke", "Content-Length: " + std::to_string(TestShell::kMaxBody + 1) +
                                  "\r\n" + token_header()),
         413},
        {head("POST /invoke", "Transfer-Encoding: chunked\r\n" + token_header()), 411},
        {head("GET /", "Transfer-Encoding: chunked\r\n"), 411},
        {head("POST /invoke", "Content-Length: 1e3\r\n" + token_header()), 400},
        {head("POST /invoke", "Content-Length: 2\r\nContent-Length: 20\r\n" + token_header()), 400},
    };
    for (const auto& c : cases) {
        Conn conn(port_);
        ASSERT_TRUE(conn.connected());
        ASSERT_TRUE(conn.send(c.request));
        EXPECT_EQ(conn.status(), c.status) << c.request;
        EXPECT_TRUE(conn.closed_by_server()) << c.request;
    }
}

TEST_F(TestShellServer, TakesBodiesUpToTheCap) {
    // The largest body that fits, padded with white space after the value.
    std::string body = R"({"cmd":"echo","args":{"script":")" + std::string(600'000, 'x') + "\"}}";
    body.resize(TestShell::kMaxBody, ' ');
    auto res = invoke(body);
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body.size(),
              600'000u + std::string(R"({"ok":true,"value":{"script":""}})").size());
}

// A body the server will not hold is refused on its head, and one it holds
// waits without a worker until it is whole. With every worker kept by a
// call that has not answered, many clients with the token that send chunked
// bodies, announce more than the cap or a length that is no number are each
// refused, and those that announce a body within the cap and never send it
// are closed at the head limit without an answer. Once the calls answer, a
// body sent whole meanwhile is served.
TEST_F(TestShellServer, BodiesTakeNoWorkerBeforeTheyAreWhole) {
    std::vector<std::future<httplib::Result>> held;
    std::future<httplib::Result> sent_whole;
    // The calls answer before their futures are waited for, however the test ends.
    const std::shared_ptr<void> release(nullptr, [this](void*) { release_holds(); });
    for (size_t i = 0; i < TestShell::kWorkers; ++i)
        held.push_back(
            std::async(std::launch::async, [this] { return invoke(R"({"cmd":"hold"})", 120); }));
    ASSERT_TRUE(holding(TestShell::kWorkers));

    struct Case {
        std::string headers;
        std::string body_start;
        int status;  // 0: no answer
    };
    const std::vector<Case> cases = {
        {"Transfer-Encoding: chunked\r\n", "7\r\n{\"cmd\":\r\n", 411},
        {"Content-Length: " + std::to_string(TestShell::kMaxBody + 1) + "\r\n", "{", 413},
        {"Content-Length: 2e6\r\n", "{", 400},
        {"Content-Length: " + std::to_string(2 << 20) + "\r\n", "{", 0},
    };
    constexpr int kEach = 75;  // 300 in all, far more than the server has workers
    std::vector<std::pair<std::unique_ptr<Conn>, int>> clients;
    for (const auto& c : cases) {
        for (int i = 0; i < kEach; ++i) {
            auto conn = std::make_unique<Conn>(port_);
            ASSERT_TRUE(conn->connected());
            ASSERT_TRUE(
                conn->send(head("POST /invoke", c.headers + token_header()) + c.body_start));
            clients.emplace_back(std::move(conn), c.status);
        }
    }
    const std::string body = R"({"cmd":"echo","args":{"s":")" + std::string(2 << 20, 'x') + "\"}}";
    sent_whole = std::async(std::launch::async, [&] { return invoke(body, 120); });

    for (auto& [conn, status] : clients) {
        if (status != 0) {
            ASSERT_EQ(conn->status(), status);
        }
        ASSERT_TRUE(conn->closed_by_server());
        EXPECT_EQ(conn->status(), status);
    }
    // Every worker was kept all along.
    EXPECT_NE(sent_whole.wait_for(0s), std::future_status::ready);

    release_holds();
    for (auto& h : held) {
        auto res = h.get();
        ASSERT_TRUE(res) << httplib::to_string(res.error());
        EXPECT_EQ(res->body, R"({"ok":true,"value":true})");
    }
    auto res = sent_whole.get();
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, R"({"ok":true,"value":{"s":")" + std::string(2 << 20, 'x') + "\"}}");
}

// Event streams are bounded, and with every stream taken and many idle
// connections open a call still answers.
TEST_F(TestShellServer, CallsAnswerWhileEveryStreamIsTakenAndConnectionsIdle) {
    std::vector<std::unique_ptr<Conn>> streams;
    for (size_t i = 0; i < TestShell::kMaxEventStreams; ++i) {
        streams.push_back(std::make_unique<Conn>(port_));
        ASSERT_TRUE(streams.back()->send(head(events_line())));
        ASSERT_EQ(streams.back()->status(), 200) << i;
    }
    {
        Conn extra(port_);
        ASSERT_TRUE(extra.send(head(events_line())));
        EXPECT_EQ(extra.status(), 503);
    }
    std::vector<std::unique_ptr<Conn>> idle;
    for (int i = 0; i < 40; ++i) {
        idle.push_back(std::make_unique<Conn>(port_));
        ASSERT_TRUE(idle.back()->connected());
    }

    auto res = invoke(R"({"cmd":"echo","args":{"n":1}})");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, R"({"ok":true,"value":{"n":1}})");

    // Events still reach the streams.
    shell_->emit("tick", Json{{"n", 2}});
    EXPECT_NE(streams.front()
                  ->read_until("\n\n", 20s)
                  .find(R"(data: {"event":"tick","payload":{"n":2}})"),
              std::string::npos);

    // A reader that leaves gives its slot back.
    streams.pop_back();
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (status != 200 && std::chrono::steady_clock::now() < until) {
        Conn again(port_);
        ASSERT_TRUE(again.send(head(events_line())));
        status = again.status();
        if (status != 200) std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(status, 200);
}

// Clients that send their request heads slowly, a byte at a time and each
// well within any read limit, never keep a call with the token from its
// answer: they wait for their heads without a worker (none of them is
// answered before the calls are), and are closed once they take longer than
// the head limit.
TEST_F(TestShellServer, SlowClientsDoNotDelayACall) {
    constexpr int kSlow = 300;  // far more than the server has workers
    std::vector<std::unique_ptr<Conn>> slow;
    for (int i = 0; i < kSlow; ++i) {
        slow.push_back(std::make_unique<Conn>(port_));
        ASSERT_TRUE(slow.back()->connected()) << i;
        ASSERT_TRUE(slow.back()->send(
            "POST /invoke HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\nX-Slow: "));
    }
    // Each keeps sending a byte of its head, well within any read limit.
    struct Drip {
        std::atomic<bool> done{false};
        std::thread thread;
        ~Drip() {
            done = true;
            thread.join();
        }
    } drip;
    drip.thread = std::thread([&] {
        while (!drip.done) {
            for (auto& c : slow) c->send("x");
            std::this_thread::sleep_for(100ms);
        }
    });
    // The slow connections came first; a slow client that held a worker
    // would be answered (refused) before calls queued behind it.
    for (int n = 0; n < 3; ++n) {
        auto res = invoke(R"({"cmd":"echo","args":{"n":)" + std::to_string(n) + "}}");
        ASSERT_TRUE(res) << n << ": " << httplib::to_string(res.error());
        EXPECT_EQ(res->body, R"({"ok":true,"value":{"n":)" + std::to_string(n) + "}}");
    }
    int answered = 0;
    for (auto& c : slow) answered += c->answered() ? 1 : 0;
    EXPECT_EQ(answered, 0) << "slow heads were served before the calls";
    // Past the head limit every slow client is closed, still dripping.
    for (auto& c : slow) EXPECT_TRUE(c->closed_by_server());
}

// A head that ends in "\r\n\n" is not whole for httplib, which passes over a
// line ended by a line feed alone and waits for a bare "\r\n": such clients
// wait without a worker, as any unfinished head does, and a call with the
// token is answered while none of them has had an answer.
TEST_F(TestShellServer, HeadsEndedByABareLineFeedHoldNoWorker) {
    constexpr int kClients = 300;  // far more than the server has workers
    std::vector<std::unique_ptr<Conn>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<Conn>(port_));
        ASSERT_TRUE(clients.back()->connected()) << i;
        ASSERT_TRUE(clients.back()->send(
            "POST /invoke HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\n"));
    }
    auto res = invoke(R"({"cmd":"echo","args":{"n":1}})");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->body, R"({"ok":true,"value":{"n":1}})");
    int answered = 0;
    for (auto& c : clients) answered += c->answered() ? 1 : 0;
    EXPECT_EQ(answered, 0) << "heads ended by a bare line feed were served before the call";
    for (auto& c : clients) EXPECT_TRUE(c->closed_by_server());
}

// Clients with the token that send their bodies slowly, a byte at a time,
// wait for them without a worker: a call is answered while they are all
// still sending, and none of them has had an answer by then.
TEST_F(TestShellServer, SlowBodiesDoNotDelayACall) {
    constexpr int kSlow = 300;  // far more than the server has workers
    std::vector<std::unique_ptr<Conn>> slow;
    for (int i = 0; i < kSlow; ++i) {
        slow.push_back(std::make_unique<Conn>(port_));
        ASSERT_TRUE(slow.back()->connected()) << i;
        ASSERT_TRUE(slow.back()->send(
            head("POST /invoke", "Content-Length: 1000\r\n" + token_header()) + "{"));
    }
    struct Drip {
        std::atomic<bool> done{false};
        std::thread thread;
        ~Drip() {
            done = true;
            thread.join();
        }
    } drip;
    drip.thread = std::thread([&] {
        while (!drip.done) {
            for (auto& c : slow) (void)c->send(" ");
            std::this_thread::sleep_for(100ms);
        }
    });
    auto res = invoke(R"({"cmd":"echo","args":{"n":1}})");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->body, R"({"ok":true,"value":{"n":1}})");
    int answered = 0;
    for (auto& c : slow) answered += c->answered() ? 1 : 0;
    EXPECT_EQ(answered, 0) << "slow bodies were served before the call";
}

}  // namespace
}  // namespace vorlo::webview
