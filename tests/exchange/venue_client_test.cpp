// The bundled venue client in its engine: the bridge to the HTTP client,
// the error kinds, and what never reaches an error text.
#include <gtest/gtest.h>

#include "exchange/venue/client.h"
#include "exchange/venue/unified_venues.h"
#include "fakes/fake_http.h"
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
        {"InvalidNonce", K::NetworkUnavailable, 0},
        {"NetworkError", K::NetworkUnavailable, 0},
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
