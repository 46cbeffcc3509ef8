// Breakeven moves on the venues that move a stop in place, and the move
// itself on each road of the unified-client venues.
#include <gtest/gtest.h>

#include <cstdlib>

#include "bot/engine/breakeven_move.h"
#include "fakes/fake_venues.h"
#include "live_fixture.h"

namespace vorlo::bot::engine {
namespace {

using exchange::ClientError;
using exchange::ClientResult;
using exchange::ExResult;
using exchange::ExStatus;
using exchange::HeldPosition;
using exchange::MarketInfo;
using exchange::RestingTrigger;
using exchange::VenueKind;

// A stop id as the venues make them: ms × 10.
constexpr int64_t kStop = 17'000'000'000'000;

class StopMoveTest : public ::testing::Test {
  public:
    Credential cred(const char* venue) {
        Credential c;
        c.exchange_id = venue;
        c.label = "main";
        c.api_key = SecretString("k");
        c.api_secret = SecretString("s");
        return c;
    }
    ExResult<int64_t> move(const char* venue, int64_t id, double target) {
        return venues.move_stop(cred(venue), "BTCUSDT", id, target, clock);
    }
    std::shared_ptr<fakes::FakeVenueConnection> conn(VenueKind k) { return venues.connection(k); }

    fakes::FakeClock clock;
    fakes::FakeVenues venues;
};

TEST_F(StopMoveTest, TakeProfitIdIsRefusedBeforeAnyCall) {
    auto r = move("deribit", kStop + 1, 65'000);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().msg, "not a stop id");
    EXPECT_TRUE(venues.calls().empty());
}

TEST_F(StopMoveTest, OkxReadsBackEvenWhenTheAmendFailed) {
    struct Case {
        const char* name;
        bool amend_fails;
        const char* read_px;
        bool ok;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"lost amend, stop moved", true, "65000.0", true, ""},
        {"amend done, one tick away", false, "65000.1", false,
         "stop not at 65000.0 after the move (reads 65000.1)"},
        {"lost amend, not moved", true, "64000", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        conn(VenueKind::Okx)->on_raw = [&](std::string_view ep, const Json&) {
            if (ep == exchange::kOkxAmendAlgos && c.amend_fails)
                return ClientResult<Json>(ClientError{"NetworkError", "x"});
            if (ep == exchange::kOkxOrderAlgo)
                return ClientResult<Json>(
                    Json{{"data", Json::array({{{"state", "live"}, {"slTriggerPx", c.read_px}}})}});
            return ClientResult<Json>(Json::object());
        };
        auto r = move("okx", kStop, 65'000);
        EXPECT_EQ(r.ok(), c.ok);
        if (r.ok()) {
            EXPECT_EQ(*r, kStop);
        }
        if (!r.ok() && *c.message) {
            EXPECT_EQ(r.error().msg, c.message);
        }
        // An amend that went out and got no answer has an open outcome.
        if (!r.ok() && c.amend_fails) {
            EXPECT_EQ(r.error().kind, binance::BinanceKeyCheckError::Kind::Unknown);
        }
    }
    const auto& reqs = conn(VenueKind::Okx)->requests;
    ASSERT_GE(reqs.size(), 2u);
    EXPECT_EQ(
        reqs[0].second["algoClOrdId"],
        exchange::protective_client_id(kStop, exchange::kSignalOwner, venues.tickets().part()));
    EXPECT_EQ(reqs[0].second["newSlTriggerPx"], "65000.0");
    EXPECT_EQ(reqs[0].second["newSlOrdPx"], "-1");
}

TEST_F(StopMoveTest, BybitNotModifiedCountsAsDoneOnceTheStopReadsBack) {
    clock.set_now(1'700'000'000'123);
    conn(VenueKind::Bybit)->on_raw = [](std::string_view ep, const Json&) {
        if (ep == exchange::kBybitTradingStop)
            return ClientResult<Json>(ClientError{"BadRequest", "bybit 34040 not modified"});
        return ClientResult<Json>(Json::parse(
            R"({"result":{"list":[{"size":"0","stopLoss":"1"},{"size":"0.01","stopLoss":"65000.0"}]}})"));
    };
    auto r = move("bybit", kStop, 65'000);
    ASSERT_TRUE(r.ok()) << r.error().msg;
    EXPECT_EQ(*r, 17'000'000'001'230);
    EXPECT_EQ(*r % 10, 0);
    const auto& reqs = conn(VenueKind::Bybit)->requests;
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].second["stopLoss"], "65000.0");
    EXPECT_EQ(reqs[0].second["tpslMode"], "Full");
    EXPECT_EQ(reqs[0].second["slTriggerBy"], "MarkPrice");
    // Any other refusal is the mapped error, with no read-back.
    conn(VenueKind::Bybit)->requests.clear();
    conn(VenueKind::Bybit)->on_raw = [](std::string_view, const Json&) {
        return ClientResult<Json>(ClientError{"BadRequest", "10001"});
    };
    EXPECT_FALSE(move("bybit", kStop, 65'000).ok());
    EXPECT_EQ(conn(VenueKind::Bybit)->requests.size(), 1u);
}

TEST_F(StopMoveTest, GenericVenuePlacesThenCancelsWhatIsNotAtThePrice) {
    struct Case {
        const char* name;
        bool held;
        std::vector<RestingTrigger> resting;
        int cancel_failures;
        size_t places, cancels;
        bool ok;
    };
    RestingTrigger old{"s1", std::nullopt, false, true, 64'000};
    RestingTrigger near{"s1", std::nullopt, false, true, 65'000.04};
    RestingTrigger tp{"t1", std::nullopt, true, true, 67'000};
    const std::vector<Case> cases = {
        {"no position", false, {old}, 0, 0, 0, false},
        {"old stop cancelled", true, {tp, old}, 0, 1, 1, true},
        {"already within half a tick", true, {near}, 0, 1, 0, true},
        {"cancel tried twice", true, {old}, 2, 1, 2, true},
        {"no stop resting", true, {tp}, 0, 1, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::FakeVenues v;
        v.on_held = [&](const MarketInfo&) {
            return ExResult<HeldPosition>(HeldPosition{true, c.held ? 0.01 : 0});
        };
        v.on_resting = [&](const MarketInfo&, const HeldPosition&) {
            return ExResult<std::vector<RestingTrigger>>(c.resting);
        };
        int failures = c.cancel_failures;
        v.on_cancel = [&](const RestingTrigger&) {
            if (failures-- > 0) return ExStatus(binance::BinanceKeyCheckError::unknown());
            return ExStatus();
        };
        auto r = v.move_stop(cred("deribit"), "BTCUSDT", kStop, 65'000, clock);
        EXPECT_EQ(r.ok(), c.ok);
        if (!c.held) {
            EXPECT_EQ(r.error().msg, "no open position");
        }
        EXPECT_EQ(v.count("g_place"), c.places);
        EXPECT_EQ(v.count("g_cancel"), c.cancels);
    }
}

TEST_F(StopMoveTest, PriceTextAndTolerance) {
    EXPECT_EQ(exchange::price_text(MarketInfo{"", "", 0.5}, 65'000), "65000.0");
    EXPECT_EQ(exchange::price_text(MarketInfo{"", "", 1}, 65'000.4), "65000");
    EXPECT_EQ(exchange::price_text(MarketInfo{"", "", 0.0001}, 1.23456), "1.2346");
    // A step of 0: only |target| × 1e-9 away counts as at the price.
    venues.on_info = [](std::string_view) {
        return ExResult<MarketInfo>(MarketInfo{"BTC/USDT:USDT", "BTCUSDT", 0});
    };
    for (const char* read : {"65000.00005", "65000.0001"}) {
        conn(VenueKind::Bybit)->on_raw = [&](std::string_view, const Json&) {
            return ClientResult<Json>(
                Json{{"result", {{"list", Json::array({{{"size", "1"}, {"stopLoss", read}}})}}}});
        };
        EXPECT_EQ(move("bybit", kStop, 65'000).ok(), std::string(read) == "65000.00005") << read;
    }
}

class BreakevenMoveTest : public testing::LiveTest {
  public:
    BreakevenMoveTest() { desk.venues = {"binance", "deribit", "bybit"}; }
    ~BreakevenMoveTest() override { unsetenv("OVALD_FENU_VENUE_SANDBOX"); }
    exchange::ExchangeOptions venue_options() {
        auto o = options();
        o.venues = &venues;
        return o;
    }
    model::OpenPosition armed(const char* venue, std::optional<int64_t> stop) {
        auto p = testing::paper_long(65'000, 64'000, 67'000);
        p.live = true;
        p.exchange_id = venue;
        p.qty = 0.01;
        p.breakeven_armed = true;
        p.stop_algo_id = stop;
        return p;
    }
    fakes::FakeVenues venues;
    exchange::ExchangeManager vexchange{venue_options()};
    LiveEnv venv{vexchange, desk, clock, clock, leftovers};
};

TEST_F(BreakevenMoveTest, DeribitMovesTheStopInPlace) {
    clock.set_now(1'700'000'000'500);
    venues.on_held = [](const MarketInfo&) {
        return ExResult<HeldPosition>(HeldPosition{true, 0.01});
    };
    venues.on_resting = [](const MarketInfo&, const HeldPosition&) {
        return ExResult<std::vector<RestingTrigger>>(
            std::vector<RestingTrigger>{{"s1", std::nullopt, false, true, 64'000}});
    };
    auto p = armed("deribit", kStop);
    EXPECT_TRUE(sync_breakeven(venv, p));
    EXPECT_TRUE(p.stop_at_breakeven);
    EXPECT_EQ(p.stop_algo_id, 17'000'000'005'000);
    EXPECT_EQ(venues.count("g_place"), 1u);
    EXPECT_EQ(venues.count("g_cancel"), 1u);
    EXPECT_FALSE(sync_breakeven(venv, p));  // done once
    EXPECT_TRUE(desk.skips.empty());
}

TEST_F(BreakevenMoveTest, DeribitWithoutAStopPlacesOneAtTheEntry) {
    auto p = armed("deribit", std::nullopt);
    EXPECT_TRUE(sync_breakeven(venv, p));
    EXPECT_EQ(venues.count("place_protective"), 1u);
    EXPECT_EQ(venues.count("g_place"), 0u);
    EXPECT_TRUE(p.stop_algo_id);
}

TEST_F(BreakevenMoveTest, FailedMoveIsNotedOnceAndTriedAgain) {
    // No position held: the venue cannot move the stop.
    auto p = armed("deribit", kStop);
    EXPECT_FALSE(sync_breakeven(venv, p));
    EXPECT_FALSE(sync_breakeven(venv, p));
    EXPECT_FALSE(p.stop_at_breakeven);
    EXPECT_EQ(p.stop_algo_id, kStop);
    EXPECT_EQ(desk.skips, std::vector<std::string>{"liveBreakevenMoveFailed"});
    EXPECT_EQ(venues.count("g_held"), 2u);
}

TEST_F(BreakevenMoveTest, BybitMovesInPlaceOnlyInTheSandbox) {
    venues.connection(VenueKind::Bybit)->on_raw = [](std::string_view ep, const Json&) {
        if (ep == exchange::kBybitPositionList)
            return ClientResult<Json>(
                Json::parse(R"({"result":{"list":[{"size":"0.01","stopLoss":"65000"}]}})"));
        return ClientResult<Json>(Json::object());
    };
    auto p = armed("bybit", kStop);
    EXPECT_FALSE(sync_breakeven(venv, p));
    EXPECT_EQ(desk.skips, std::vector<std::string>{"liveBreakevenAppOnly"});
    EXPECT_TRUE(venues.calls().empty());
    setenv("OVALD_FENU_VENUE_SANDBOX", "1", 1);
    clock.set_now(1'700'000'000'777);
    EXPECT_TRUE(sync_breakeven(venv, p));
    EXPECT_TRUE(p.stop_at_breakeven);
    EXPECT_EQ(p.stop_algo_id, 17'000'000'007'770);
}

}  // namespace
}  // namespace vorlo::bot::engine
