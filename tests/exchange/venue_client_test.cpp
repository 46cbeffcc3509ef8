// The bundled venue client in its engine: the bridge to the HTTP client,
// the error kinds, and what never reaches an error text.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "exchange/venue/client.h"
#include "exchange/venue/unified_venues.h"
#include "fakes/fake_http.h"
#include "fakes/fake_venue_api.h"
#include "platform/http.h"

namespace vorlo::exchange {
namespace {

TEST(VenueClient, ErrorKindsFollowTheClientsTree) {
    struct Case {
        const char* name;
        const char* kind;
        bool is;
    } cases[] = {
        {"OrderNotFound", "InvalidOrder", true},
        {"OrderNotFound", "ExchangeError", true},
        {"RateLimitExceeded", "DDoSProtection", true},
        {"RateLimitExceeded", "NetworkError", true},
        {"OnMaintenance", "ExchangeNotAvailable", true},
        {"BadSymbol", "BadRequest", true},
        {"BadRequest", "BadSymbol", false},
        {"InsufficientFunds", "NetworkError", false},
        {"Nonsense", "ExchangeError", false},
    };
    for (const auto& c : cases) EXPECT_EQ((ClientError{c.name, ""}.is(c.kind)), c.is) << c.name;
}

TEST(VenueClient, ClientErrorsMapToTheExchangeErrors) {
    using K = BinanceKeyCheckError::Kind;
    struct Case {
        const char* name;
        K kind;
        int64_t code;
    } cases[] = {
        {"OrderNotFound", K::Rejected, -2013},
        {"BadRequest", K::Rejected, 0},
        {"AuthenticationError", K::InvalidCredentials, 0},
        {"AccountSuspended", K::InvalidCredentials, 0},
        {"RateLimitExceeded", K::RateLimited, 0},
        {"RequestTimeout", K::Unknown, 0},
        {"OnMaintenance", K::Unknown, 0},
        {"ExchangeNotAvailable", K::Unknown, 0},
        // Only a request that never left is known not to have been carried
        // out; a network failure after it went out leaves the outcome open.
        {"RequestNotSent", K::NetworkUnavailable, 0},
        {"InvalidNonce", K::Unknown, 0},
        {"NetworkError", K::Unknown, 0},
        // A venue too busy to say, or an answer that cannot be read.
        {"OperationFailed", K::Unknown, 0},
        {"BadResponse", K::Unknown, 0},
    };
    for (const auto& c : cases) {
        auto e = map_err(ClientError{c.name, "why"});
        EXPECT_EQ(e.kind, c.kind) << c.name;
        EXPECT_EQ(e.code, c.code) << c.name;
    }
    EXPECT_EQ(map_err(ClientError{"BadRequest", "bad qty"}).msg, "BadRequest: bad qty");
}

TEST(VenueClient, FaultsBecomeClientErrors) {
    EXPECT_EQ(fault_error("[InsufficientFunds] no money").name, "InsufficientFunds");
    EXPECT_EQ(fault_error("[InsufficientFunds] no money").message, "no money");
    EXPECT_EQ(fault_error("x is undefined").name, kGeneralKind);
    EXPECT_EQ(fault_error("x is undefined").message, "x is undefined");
    EXPECT_EQ(fault_error("").message, "panic");
    EXPECT_EQ(fault_error("[NoSuchKind] text").message, "[NoSuchKind] text");
}

// BingX signs in the query: an error answer must not bring the request's
// URL, query or key into the error text.
TEST(VenueClient, NoRequestTextInErrors) {
    fakes::FakeHttpServer server;
    server.fallback([](const fakes::RecordedRequest&) {
        return fakes::ScriptedResponse{
            500, {}, R"({"code":100001,"msg":"signature verification failed"})"};
    });
    http::Client http;
    EngineClientOptions o;
    o.transport = &http;
    o.host_bases = {{"open-api-vst.bingx.com", server.base_url()},
                    {"open-api.bingx.com", server.base_url()}};
    auto c = make_engine_client("bingx", true, o);
    ASSERT_TRUE(c.ok()) << c.error().message;
    auto r = (*c)->call("accountV1PrivateGetAccountApiPermissions", Json::array({Json::object()}),
                        CallKeys{"the-api-key", "the-secret", std::nullopt});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().name, "AuthenticationError") << r.error().message;
    for (const char* s : {"the-api-key", "the-secret", "signature=", "127.0.0.1", "timestamp="})
        EXPECT_EQ(r.error().message.find(s), std::string::npos) << s << " in " << r.error().message;
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_NE(server.requests()[0].query.find("signature="), std::string::npos);
}

// The host tells the client whether a failed request ever left: a refused
// connection never did, a connection closed after the request was read or
// an answer later than the time-out leaves its outcome open.
TEST(VenueClient, FailedRequestsSayWhetherTheyLeft) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const std::string closed = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    ::close(fd);

    fakes::FakeHttpServer server;
    struct Case {
        const char* what;
        std::string base;
        std::optional<fakes::ScriptedResponse> answer;
        const char* name;
        BinanceKeyCheckError::Kind kind;
    } cases[] = {
        {"refused connection", closed, std::nullopt, "RequestNotSent",
         BinanceKeyCheckError::Kind::NetworkUnavailable},
        {"closed after the request", server.base_url(), fakes::ScriptedResponse{.drop = true},
         "RequestTimeout", BinanceKeyCheckError::Kind::Unknown},
        {"answer after the time-out", server.base_url(),
         fakes::ScriptedResponse{.body = "{}", .delay = std::chrono::milliseconds(900)},
         "RequestTimeout", BinanceKeyCheckError::Kind::Unknown},
    };
    for (const auto& c : cases) {
        if (c.answer) server.enqueue("POST", "/openApi/swap/v2/trade/order", *c.answer);
        http::Client http({.total_timeout = std::chrono::milliseconds(400)});
        EngineClientOptions o;
        o.transport = &http;
        o.host_bases = {{"open-api-vst.bingx.com", c.base}};
        auto client = make_engine_client("bingx", true, o);
        ASSERT_TRUE(client.ok()) << client.error().message;
        auto r = (*client)->call("swapV2PrivatePostTradeOrder",
                                 Json::array({Json{{"symbol", "BTC-USDT"}, {"side", "BUY"}}}),
                                 CallKeys{"k", "s", std::nullopt});
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error().name, c.name) << c.what << ": " << r.error().message;
        EXPECT_EQ(map_err(r.error()).kind, c.kind) << c.what;
    }
}

// A call's budget counts the engine's own work only: answers slow to come,
// each well within its request's time-out, take none of it, and neither does
// a thread kept waiting for a processor on a busy machine.
TEST(VenueClient, SlowAnswersTakeNoneOfTheCallsBudget) {
    fakes::FakeVenueApi fake("okx", "the-key", "the-secret", "the-pass");
    fake.btc_contract();
    fake.http().set_answer_delay(std::chrono::seconds(1));
    http::Client http;
    EngineClientOptions o;
    o.transport = &http;
    o.host_bases = fake.hosts();
    o.call_budget = std::chrono::milliseconds(500);
    auto client = make_engine_client("okx", true, o);
    ASSERT_TRUE(client.ok()) << client.error().message;
    // The markets, then the balance: each answer comes a second later.
    auto r = (*client)->call("fetchBalance", Json::array({Json{{"type", "swap"}}}),
                             CallKeys{"the-key", "the-secret", std::string_view("the-pass")});
    ASSERT_TRUE(r.ok()) << r.error().name << ": " << r.error().message;
    EXPECT_EQ(fake.http().requests().size(), 2u);
}

TEST(VenueClient, EverySevenOpensInSandbox) {
    http::Client http;
    for (const char* v : {"bybit", "okx", "bitget", "gate", "bingx", "woo", "deribit"}) {
        EngineClientOptions o;
        o.transport = &http;
        auto c = make_engine_client(v, true, o);
        EXPECT_TRUE(c.ok()) << v;
    }
    EngineClientOptions o;
    o.transport = &http;
    EXPECT_FALSE(make_engine_client("kraken", false, o).ok());
}

}  // namespace
}  // namespace vorlo::exchange
