#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "fakes/fake_http.h"
#include "platform/http.h"

using namespace vorlo;
using namespace std::chrono_literals;

TEST(HttpClient, SendsAndRecordsAgainstTheFake) {
    fakes::FakeHttpServer srv;
    srv.reply("POST", "/api/echo",
              {.status = 201, .headers = {{"Retry-After", "7"}}, .body = R"({"ok":true})"});
    http::Client client;
    auto out = client.post_json(srv.base_url() + "/api/echo?symbol=BTCUSDT&x=a%20b", R"({"a":1})",
                                {{"X-MBX-APIKEY", "key"}});
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(out->status, 201);
    EXPECT_EQ(out->body, R"({"ok":true})");
    EXPECT_EQ(out->header("retry-after"), "7");
    auto reqs = srv.requests("POST", "/api/echo");
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].param("x"), "a b");
    EXPECT_EQ(reqs[0].query, "symbol=BTCUSDT&x=a%20b");
    EXPECT_EQ(reqs[0].header("x-mbx-apikey"), "key");
    EXPECT_EQ(reqs[0].header("content-type"), "application/json");
    EXPECT_EQ(reqs[0].body, R"({"a":1})");
    EXPECT_EQ(client.get(srv.base_url() + "/nothing")->status, 404);
}

TEST(HttpClient, TimeoutAfterSendingIsNoAnswerNotUnreachable) {
    fakes::FakeHttpServer srv;
    srv.reply("POST", "/order", {.body = "{}", .delay = 1500ms});
    http::Client client({.total_timeout = 300ms});
    auto out = client.post(srv.base_url() + "/order?signature=secret123", "");
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind, http::Failure::NoAnswer);
    EXPECT_EQ(out.error().message.find("secret123"), std::string::npos);
    EXPECT_EQ(out.error().message.find("127.0.0.1"), std::string::npos);
}

// A time-out is of the answer, not of the thread: an answer that came in
// time is taken even when the thread gets no processor until after the
// time-out, as on a busy machine. Here the thread stalls (in the request's
// own hook) from the moment the answer is sent until well past the time-out.
TEST(HttpClient, AnAnswerThatCameInTimeIsTakenHoweverLateTheThreadReadsIt) {
    fakes::FakeHttpServer srv;
    std::promise<void> release;
    srv.reply("GET", "/x", {.body = "in time", .held = release.get_future().share()});
    http::Client client({.total_timeout = 300ms});
    http::Request req;
    req.url = srv.base_url() + "/x";
    const auto start = std::chrono::steady_clock::now();
    bool stalled = false;
    req.cancelled = [&] {
        if (!stalled && srv.count("GET", "/x") == 1) {
            stalled = true;
            release.set_value();
            while (srv.answered() == 0) std::this_thread::sleep_for(1ms);
            std::this_thread::sleep_until(start + 600ms);
        }
        return false;
    };
    auto out = client.send(req);
    ASSERT_TRUE(stalled);
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(out->body, "in time");
}

TEST(HttpClient, RefusedConnectionIsUnreachable) {
    // Take a free port and close it, so nothing listens there.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    int port = ntohs(a.sin_port);
    ::close(fd);
    http::Client client({.total_timeout = 30000ms});
    auto out = client.get("http://127.0.0.1:" + std::to_string(port) + "/x?apiKey=k");
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind, http::Failure::Unreachable);
}

TEST(HttpClient, StreamsChunksAndCanStop) {
    fakes::FakeHttpServer srv;
    srv.reply("GET", "/stream",
              {.content_type = "text/event-stream",
               .chunks = {"data: 1\n\n", "data: 2\n\n", "data: 3\n\n"},
               .chunk_gap = 20ms});
    http::Client client;
    std::string seen;
    http::Request req;
    req.url = srv.base_url() + "/stream";
    req.on_chunk = [&](std::string_view c) {
        seen += c;
        return true;
    };
    ASSERT_TRUE(client.send(req));
    EXPECT_EQ(seen, "data: 1\n\ndata: 2\n\ndata: 3\n\n");

    int calls = 0;
    req.on_chunk = [&](std::string_view) { return ++calls < 1; };
    auto out = client.send(req);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind, http::Failure::Aborted);
}

TEST(HttpClient, PercentEncodesEveryQueryValue) {
    EXPECT_EQ(http::query_string({{"symbol", "BTC&side=SELL"}, {"q", "a b/é"}}),
              "symbol=BTC%26side%3DSELL&q=a%20b%2F%C3%A9");
}

TEST(HttpClient, StreamWithoutTotalTimeoutEndsOnSilenceOrCancel) {
    fakes::FakeHttpServer srv;
    srv.reply(
        "GET", "/slow",
        {.content_type = "text/event-stream", .chunks = {": a\n", ": b\n"}, .chunk_gap = 1500ms});
    srv.reply("GET", "/late", {.body = "{}", .delay = 1500ms});
    srv.reply("GET", "/refused", {.status = 429, .body = "{\"code\":1}"});
    http::Client client({.total_timeout = 0ms});
    http::Request req;
    req.url = srv.base_url() + "/slow";
    req.idle_timeout = 200ms;
    req.on_chunk = [](std::string_view) { return true; };
    auto idle = client.send(req);
    ASSERT_FALSE(idle);
    EXPECT_TRUE(idle.error().timed_out);
    EXPECT_TRUE(idle.error().answered);

    req.url = srv.base_url() + "/late";
    auto late = client.send(req);
    ASSERT_FALSE(late);
    EXPECT_TRUE(late.error().timed_out);
    EXPECT_FALSE(late.error().answered);

    req.url = srv.base_url() + "/slow";
    req.idle_timeout.reset();
    req.cancelled = [] { return true; };
    auto stopped = client.send(req);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, http::Failure::Aborted);

    // The status comes first, before any byte of an error body.
    req.cancelled = nullptr;
    req.url = srv.base_url() + "/refused";
    long seen_status = 0;
    std::string body;
    req.on_start = [&](long status) {
        seen_status = status;
        return false;
    };
    req.on_chunk = [&](std::string_view c) {
        body += c;
        return true;
    };
    auto refused = client.send(req);
    EXPECT_EQ(seen_status, 429);
    EXPECT_TRUE(body.empty());
    EXPECT_FALSE(refused);
}

TEST(HttpClient, SecondRequestUsesTheKeptConnection) {
    fakes::FakeHttpServer srv;
    srv.reply("GET", "/a", {.body = "{}"});
    srv.reply("POST", "/b", {.body = "{}"});
    http::Client client;
    ASSERT_TRUE(client.get(srv.base_url() + "/a"));
    ASSERT_TRUE(client.post(srv.base_url() + "/b", "x=1"));
    ASSERT_TRUE(client.get(srv.base_url() + "/a"));
    const auto reqs = srv.requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[1].remote_port, reqs[0].remote_port);
    EXPECT_EQ(reqs[2].remote_port, reqs[0].remote_port);
    // Another client has connections of its own.
    http::Client other;
    ASSERT_TRUE(other.get(srv.base_url() + "/a"));
    EXPECT_NE(srv.requests().back().remote_port, reqs[0].remote_port);
}

// Stopping the fake while a client idles on a kept-alive connection does
// not wait out the server's five-second keep-alive time; an answer still
// being written when it stops is written whole.
TEST(FakeHttpServer, StopClosesIdleKeptAliveConnectionsAndFinishesAnswers) {
    fakes::FakeHttpServer srv;
    srv.reply("GET", "/a", {.body = "{}"});
    srv.reply("GET", "/slow", {.body = R"({"done":true})", .delay = 300ms});
    http::Client idle;
    http::Client busy;
    ASSERT_TRUE(idle.get(srv.base_url() + "/a"));
    ASSERT_TRUE(busy.get(srv.base_url() + "/a"));
    auto slow = std::async(std::launch::async, [&] { return busy.get(srv.base_url() + "/slow"); });
    while (srv.count("GET", "/slow") == 0) std::this_thread::sleep_for(1ms);

    const auto began = std::chrono::steady_clock::now();
    srv.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);
    auto answer = slow.get();
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(answer->body, R"({"done":true})");
}

// A kept connection that drops: sent again only where the request had not
// gone out on it, or where it only reads.
TEST(HttpClient, DroppedConnectionIsRetriedOnlyWhereTheRequestWasNotSent) {
    fakes::FakeHttpServer srv;
    srv.reply("GET", "/a", {.body = "{}"});
    srv.reply("POST", "/order", {.body = R"({"orderId":1})"});
    http::Client client;
    ASSERT_TRUE(client.get(srv.base_url() + "/a"));

    // Closed by the server while idle: the order goes out once, on a new
    // connection.
    srv.drop_connections();
    auto placed = client.post(srv.base_url() + "/order", "side=BUY");
    ASSERT_TRUE(placed) << placed.error().message;
    EXPECT_EQ(srv.count("POST", "/order"), 1u);

    // Dropped after the order was read: never sent twice, and it may have
    // been executed.
    ASSERT_TRUE(client.get(srv.base_url() + "/a"));
    const int kept = srv.requests().back().remote_port;
    srv.enqueue("POST", "/order", {.drop = true});
    auto lost = client.post(srv.base_url() + "/order", "side=BUY");
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error().kind, http::Failure::NoAnswer);
    EXPECT_FALSE(lost.error().answered);
    const auto orders = srv.requests("POST", "/order");
    ASSERT_EQ(orders.size(), 2u);
    EXPECT_EQ(orders.back().remote_port, kept);

    // A read dropped the same way is simply asked again.
    ASSERT_TRUE(client.get(srv.base_url() + "/a"));
    srv.enqueue("GET", "/a", {.drop = true});
    auto read = client.get(srv.base_url() + "/a");
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->status, 200);
    EXPECT_EQ(srv.count("GET", "/a"), 5u);
}

// What went out decides the kind: a TLS handshake that fails sent nothing
// of the request (Unreachable); a connection reset by the server once the
// request began to arrive, or closed after it all did, may have carried some
// or all of it (NoAnswer).
TEST(HttpClient, OnlyAFailureBeforeTheRequestLeftIsUnreachable) {
    // The fake speaks plain HTTP: a TLS client's hello is no request to it.
    fakes::FakeHttpServer plain;
    plain.reply("POST", "/order", {.body = "{}"});

    // A listener that resets the connection once the request began to come
    // in (a reset that beats the first byte is a failed connect, which is
    // rightly Unreachable).
    int ls = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(ls, 4), 0);
    socklen_t len = sizeof a;
    ::getsockname(ls, reinterpret_cast<sockaddr*>(&a), &len);
    const int reset_port = ntohs(a.sin_port);
    std::thread resetter([ls] {
        for (int i = 0; i < 1; ++i) {
            int c = ::accept(ls, nullptr, nullptr);
            if (c < 0) return;
            char first[16];
            (void)::recv(c, first, sizeof first, 0);
            linger l{1, 0};
            ::setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            ::close(c);
        }
    });

    http::Client client({.total_timeout = 30000ms});
    // A body larger than the socket buffers: it cannot all be written before
    // the reset lands.
    const std::string body(4 << 20, 'x');
    auto reset = client.post("http://127.0.0.1:" + std::to_string(reset_port) + "/order", body);
    resetter.join();
    ::close(ls);
    ASSERT_FALSE(reset);
    EXPECT_EQ(reset.error().kind, http::Failure::NoAnswer) << reset.error().message;

    auto tls = client.post("https://127.0.0.1:" + std::to_string(plain.port()) + "/order", "x=1");
    ASSERT_FALSE(tls);
    EXPECT_EQ(tls.error().kind, http::Failure::Unreachable) << tls.error().message;
    EXPECT_EQ(plain.count("POST", "/order"), 0u);
}

// A read that may carry an order (a venue that places orders with GETs) is
// never sent a second time after its connection dropped.
TEST(HttpClient, ReadMarkedNotToResendIsNoAnswerWhenDropped) {
    fakes::FakeHttpServer srv;
    srv.reply("GET", "/private/buy", {.body = "{}"});
    http::Client client;
    ASSERT_TRUE(client.get(srv.base_url() + "/private/buy"));
    srv.enqueue("GET", "/private/buy", {.drop = true});
    http::Request req;
    req.url = srv.base_url() + "/private/buy";
    req.resend_reads = false;
    auto lost = client.send(req);
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error().kind, http::Failure::NoAnswer);
    EXPECT_EQ(srv.count("GET", "/private/buy"), 2u);
}
