// The venue adapter against venues that close each connection once it has
// carried an answer, without saying so, just as the client sends on it
// again: what it sent then is read and never answered.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "exchange/venue/unified.h"
#include "fakes/fake_venue_api.h"
#include "platform/http.h"

namespace vorlo::exchange {
namespace {

struct NoSleep final : Sleeper {
    void sleep_ms(int64_t) override {}
};

bool same(const fakes::RecordedRequest& a, const fakes::RecordedRequest& b) {
    return a.method == b.method && a.path == b.path && a.query == b.query && a.body == b.body;
}

class ClosingVenue : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override { setenv("OVALD_FENU_VENUE_SANDBOX", "1", 1); }
    void TearDown() override { unsetenv("OVALD_FENU_VENUE_SANDBOX"); }
};

// Each read that met a closed connection goes once more, the same request on
// a new connection, and is answered; an order that met one is never sent
// again (Deribit's, a GET, neither), and is not carried out.
TEST_P(ClosingVenue, ReadsGoOnceMoreOnANewConnectionOrdersNever) {
    const std::string v = GetParam();
    fakes::FakeVenueApi fake(v, "key-1", "secret-1", "pass-1");
    fake.btc_contract();
    http::Client http;
    NoSleep sleep;
    UnifiedOptions o;
    o.transport = &http;
    o.host_bases = fake.hosts();
    o.sleeper = &sleep;
    Unified u(std::move(o));
    vault::ExchangeCredential c;
    c.exchange_id = v;
    c.api_key = SecretString("key-1");
    c.api_secret = SecretString("secret-1");
    c.passphrase = SecretString("pass-1");
    (void)u.set_isolated(c, "BTCUSDT");
    auto entry = u.market_order(c, "BTCUSDT", true, std::string("e1a2b3c4-entry"), 0.01, false);
    ASSERT_TRUE(entry.ok()) << describe(entry.error());

    fake.http().close_after_each_answer();
    // The connection the entry left carries one answer more.
    ASSERT_TRUE(u.futures_account(c).ok());
    fake.http().clear_requests();
    for (int n = 0; n < 3; ++n) {
        auto account = u.futures_account(c);
        ASSERT_TRUE(account.ok()) << n << ": " << describe(account.error());
        ASSERT_EQ(account->positions.size(), 1u);
        EXPECT_DOUBLE_EQ(account->positions[0].positionAmt, 0.01);
    }
    // Every connection carries one answer: each read went twice, the second
    // time on a new connection.
    const auto reads = fake.http().requests();
    ASSERT_FALSE(reads.empty());
    ASSERT_EQ(reads.size() % 2, 0u);
    for (size_t i = 0; i < reads.size(); i += 2) {
        SCOPED_TRACE(reads[i].method + " " + reads[i].path);
        EXPECT_TRUE(reads[i].unanswered);
        EXPECT_TRUE(same(reads[i], reads[i + 1]));
        EXPECT_NE(reads[i + 1].remote_port, reads[i].remote_port);
        EXPECT_FALSE(reads[i + 1].unanswered);
    }

    fake.http().clear_requests();
    const size_t orders = fake.state().orders.size();
    const double held = fake.state().position;
    EXPECT_FALSE(u.reduce_market(c, "BTCUSDT", true, 0.01).ok());
    const auto sent = fake.http().requests();
    bool order_met_a_close = false;
    for (size_t i = 0; i < sent.size(); ++i) {
        if (!sent[i].unanswered) continue;
        const bool again = i + 1 < sent.size() && same(sent[i], sent[i + 1]);
        if (again) continue;  // a read
        order_met_a_close = true;
        for (size_t j = i + 1; j < sent.size(); ++j)
            EXPECT_FALSE(same(sent[i], sent[j])) << sent[i].method << " " << sent[i].path;
    }
    EXPECT_TRUE(order_met_a_close);
    EXPECT_EQ(fake.state().orders.size(), orders);
    EXPECT_DOUBLE_EQ(fake.state().position, held);
}

INSTANTIATE_TEST_SUITE_P(Venues, ClosingVenue,
                         ::testing::Values("bybit", "okx", "bitget", "bingx", "gate", "deribit",
                                           "woo"));

}  // namespace
}  // namespace vorlo::exchange
