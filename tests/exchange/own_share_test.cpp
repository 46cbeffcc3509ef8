// What of a symbol is the holder's own, and how it closed: the account's
// fills folded by whose order they are, with the user's and another
// install's orders on the same symbol beside the holder's, on a unified
// venue (scripted fills) and on Binance (the stateful fake).
#include <gtest/gtest.h>

#include <cmath>

#include "exchange/closing_fills.h"
#include "exchange/manager.h"
#include "fakes/fake_binance.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_venues.h"

namespace vorlo::exchange {
namespace {

constexpr const char* kKey = "vmPUZE6mv9SD5VNHk4HlWFsOr6aKE2zvsw0MuIgwCIPy6utIco14y7Ju91duEh8A";
constexpr const char* kSecret = "NhqPtmdSJYdKjVHjA7PZj4Mge3R5YNiP1e3UZjInClVN65XAbvqqM6A7H5fATj0j";

constexpr uint64_t kOpen = 1'700'000'000'000;
constexpr int64_t kEntry = 11;
constexpr int64_t kStop = 170;  // a stop's ticket ends in 0, a take-profit's in 1
constexpr int64_t kTarget = 171;

using By = HowClosed::By;

Credential cred(std::string exchange_id) {
    Credential c;
    c.exchange_id = std::move(exchange_id);
    c.api_key = SecretString(kKey);
    c.api_secret = SecretString(kSecret);
    return c;
}

struct Fill {
    int64_t order = 0;
    bool buy = true;
    double qty = 0;
    double price = 3000;
    int64_t at = 0;  // ms from the opening
};

struct Case {
    const char* name;
    std::vector<Fill> fills;
    std::optional<double> account;  // signed
    // The stop's and the take-profit's status, "" when the read fails.
    std::string stop = "NEW";
    std::string target = "NEW";
    bool trades_fail = false;
    std::set<int64_t> counted = {};
    std::set<int64_t> own_orders = {};
    double qty = 0.007;
    // What it answers.
    bool closed = false;
    bool unknown = false;
    By by = By::None;
    double own = 0;
    double beyond = 0;
    double by_others = 0;
    double exit_price = 0;  // of the fills that closed the holder's share
    int64_t exit_order = 0;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// The app's entry of 0.007 long at 3000, then what each case adds.
const Fill kOwnEntry{kEntry, true, 0.007, 3000, 0};

std::vector<Case> cases() {
    return {
        {.name = "only its own entry", .fills = {kOwnEntry}, .account = 0.007, .own = 0.007},
        {.name = "a round trip by someone else changes nothing",
         .fills = {kOwnEntry, {21, true, 0.007, 3010, 100}, {22, false, 0.007, 3020, 200}},
         .account = 0.007,
         .own = 0.007},
        {.name = "an empty read after someone else's round trip proves nothing",
         .fills = {kOwnEntry, {21, true, 0.007, 3010, 100}, {22, false, 0.007, 3020, 200}},
         .account = 0,
         .unknown = true,
         .own = 0.007},
        {.name = "the user closes part: the rest stays the app's",
         .fills = {kOwnEntry, {31, false, 0.004, 3050, 100}},
         .account = 0.003,
         .own = 0.003,
         .by_others = 0.004,
         .exit_price = 3050,
         .exit_order = 31},
        {.name = "the user closes part and the fills do not show it yet",
         .fills = {kOwnEntry},
         .account = 0.003,
         .unknown = true,
         .own = 0.007},
        {.name = "the user closes and opens the same size again",
         .fills = {kOwnEntry, {41, false, 0.007, 3100, 100}, {42, true, 0.007, 3105, 200}},
         .account = 0.007,
         .closed = true,
         .by = By::Others,
         .beyond = 0.007,
         .by_others = 0.007,
         .exit_price = 3100,
         .exit_order = 41},
        {.name = "the user closes and opens twice the size",
         .fills = {kOwnEntry, {41, false, 0.007, 3100, 100}, {42, true, 0.014, 3105, 200}},
         .account = 0.014,
         .closed = true,
         .by = By::Others,
         .beyond = 0.014,
         .by_others = 0.007,
         .exit_price = 3100,
         .exit_order = 41},
        {.name = "the user turns it to the other side",
         .fills = {kOwnEntry, {43, false, 0.014, 3100, 100}},
         .account = -0.007,
         .closed = true,
         .by = By::Others,
         .beyond = 0.007,
         .by_others = 0.007,
         .exit_price = 3100,
         .exit_order = 43},
        {.name = "the user adds to it: the addition is not the app's",
         .fills = {kOwnEntry, {44, true, 0.005, 3010, 100}},
         .account = 0.012,
         .own = 0.007,
         .beyond = 0.005},
        {.name = "the user adds and closes part: the user's share goes first",
         .fills = {kOwnEntry, {44, true, 0.005, 3010, 100}, {45, false, 0.006, 3020, 200}},
         .account = 0.006,
         .own = 0.006,
         .by_others = 0.001,
         .exit_price = 3020,
         .exit_order = 45},
        {.name = "its own stop fired, then the user opened the same size",
         .fills = {kOwnEntry, {51, false, 0.007, 2900, 100}, {52, true, 0.007, 2905, 400}},
         .account = 0.007,
         .stop = "FINISHED",
         .closed = true,
         .by = By::Stop,
         .beyond = 0.007,
         .by_others = 0.007,
         .exit_price = 2900,
         .exit_order = 51},
        {.name = "its stop fired and a take-profit since reads fired too",
         .fills = {kOwnEntry,
                   {51, false, 0.007, 2900, 100},
                   {52, true, 0.007, 2905, 400},
                   {53, false, 0.007, 3200, 900}},
         .account = 0,
         .stop = "FINISHED",
         .target = "FINISHED",
         .closed = true,
         .by = By::Stop,
         .by_others = 0.007,
         .exit_price = 2900,
         .exit_order = 51},
        {.name = "its take-profit fired",
         .fills = {kOwnEntry, {54, false, 0.007, 3200, 100}},
         .account = 0,
         .target = "TRIGGERED",
         .closed = true,
         .by = By::TakeProfit,
         .by_others = 0.007,
         .exit_price = 3200,
         .exit_order = 54},
        {.name = "its own close, not booked yet",
         .fills = {kOwnEntry, {81, false, 0.007, 3030, 100}},
         .account = 0,
         .own_orders = {81},
         .closed = true,
         .by = By::OwnClose,
         .exit_price = 3030,
         .exit_order = 81},
        {.name = "its own close booked already counts once",
         .fills = {kOwnEntry, {71, false, 0.003, 3030, 100}},
         .account = 0.004,
         .counted = {71},
         .qty = 0.004,
         .own = 0.004},
        {.name = "another install's entry just before its own, then that install's stop",
         .fills = {{61, true, 0.007, 2999, -500}, kOwnEntry, {62, false, 0.007, 2950, 300}},
         .account = 0.007,
         .own = 0.007},
        {.name = "the entry's own fill read as a sell never closes it",
         .fills = {{kEntry, false, 0.007, 3000, 0}},
         .account = 0.007,
         .own = 0.007},
        {.name = "the close of a position before it is not its close",
         .fills = {{91, false, 0.007, 2990, -5'000}, kOwnEntry},
         .account = 0.007,
         .own = 0.007},
        {.name = "fills that cannot be read are unknown, never untouched",
         .fills = {kOwnEntry, {41, false, 0.007, 3100, 100}, {42, true, 0.007, 3105, 200}},
         .account = 0.007,
         .trades_fail = true,
         .unknown = true,
         .own = 0.007},
        {.name = "with fills unread, its own stop carried out still closes it",
         .fills = {},
         .account = 0,
         .stop = "FINISHED",
         .trades_fail = true,
         .closed = true,
         .by = By::Stop},
        {.name = "a stop that cannot be read: the fills still tell it closed",
         .fills = {kOwnEntry, {51, false, 0.007, 2900, 100}},
         .account = 0,
         .stop = "",
         .closed = true,
         .by = By::Others,
         .by_others = 0.007,
         .exit_price = 2900,
         .exit_order = 51},
        {.name = "a stop that cannot be read, and no account read beside it",
         .fills = {kOwnEntry},
         .account = std::nullopt,
         .stop = "",
         .unknown = true,
         .own = 0.007},
    };
}

class OwnShareFold : public ::testing::TestWithParam<Case> {
  protected:
    ExchangeOptions options() {
        ExchangeOptions o;
        o.venues = &venues;
        o.clock = &clock;
        o.sleeper = &clock;
        return o;
    }
    fakes::FakeClock clock;
    fakes::FakeVenues venues;
    ExchangeManager ex{options()};
};

TEST_P(OwnShareFold, TellsTheHoldersShareFromWhoseOrdersFilled) {
    const Case& k = GetParam();
    uint64_t since = 0;
    venues.on_user_trades = [&](const Credential&, std::string_view, int64_t from) {
        since = static_cast<uint64_t>(from);
        if (k.trades_fail)
            return fakes::FakeVenues::R<std::vector<UserTrade>>(
                BinanceKeyCheckError::network_unavailable());
        std::vector<UserTrade> out;
        int64_t id = 900;
        for (const Fill& f : k.fills) {
            UserTrade t;
            t.id = ++id;
            t.orderId = f.order;
            t.side = f.buy ? TradeSide::Buy : TradeSide::Sell;
            t.price = f.price;
            t.qty = f.qty;
            t.commission = f.qty * f.price * 0.0005;
            t.commissionAsset = "USDT";
            t.time = static_cast<uint64_t>(static_cast<int64_t>(kOpen) + f.at);
            out.push_back(t);
        }
        // The venue lists them newest first: the fold orders them itself.
        std::reverse(out.begin(), out.end());
        return fakes::FakeVenues::R<std::vector<UserTrade>>(std::move(out));
    };
    venues.on_algo_status = [&](const Credential&, std::string_view, int64_t n) {
        const std::string& s = n == kTarget ? k.target : k.stop;
        if (s.empty())
            return fakes::FakeVenues::R<ProtectiveStatus>(
                BinanceKeyCheckError::network_unavailable());
        return fakes::FakeVenues::R<ProtectiveStatus>(ProtectiveStatus{s, std::nullopt});
    };

    KnownPosition p;
    p.is_long = true;
    p.qty = k.qty;
    p.tolerance = 0.0005;
    p.opened_ms = kOpen;
    p.entry_order = kEntry;
    p.counted = k.counted;
    p.own_orders = k.own_orders;
    p.protectives = {kStop, kTarget};
    p.take_profit = kTarget;
    p.account = k.account;
    const HowClosed how = how_closed(ex, cred("bybit"), "ETHUSDT", p);

    EXPECT_EQ(how.closed, k.closed);
    EXPECT_EQ(how.unknown, k.unknown);
    EXPECT_EQ(how.by, k.by);
    EXPECT_NEAR(how.own, k.own, 1e-12);
    EXPECT_NEAR(how.beyond, k.beyond, 1e-12);
    EXPECT_NEAR(how.by_others.qty, k.by_others, 1e-12);
    if (k.by == By::Stop) {
        EXPECT_EQ(how.fired, kStop);
    }
    if (k.by == By::TakeProfit) {
        EXPECT_EQ(how.fired, kTarget);
    }
    if (k.exit_price > 0) {
        ASSERT_TRUE(how.fills);
        EXPECT_NEAR(how.fills->avg_price, k.exit_price, 1e-9);
        EXPECT_EQ(how.fills->order_id, k.exit_order);
        EXPECT_NEAR(how.fills->commission, how.fills->qty * k.exit_price * 0.0005, 1e-9);
    }
    if (k.trades_fail) {
        EXPECT_FALSE(how.fills);
    }
    // Read from well before it opened: its entry's fills may come first.
    EXPECT_EQ(since, kOpen - kFillSearchMarginMs);
}

INSTANTIATE_TEST_SUITE_P(Cases, OwnShareFold, ::testing::ValuesIn(cases()), [](const auto& info) {
    std::string n;
    for (char ch : std::string(info.param.name))
        n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return n;
});

// A short is folded the other way round: buys close it.
TEST(OwnShareShort, BuysCloseAShortAndSellsOpenIt) {
    KnownPosition p;
    p.is_long = false;
    p.qty = 0.5;
    p.tolerance = 0.0005;
    p.opened_ms = kOpen;
    p.entry_order = kEntry;
    p.account = -0.5;
    auto t = [](int64_t order, TradeSide side, double qty, int64_t at) {
        UserTrade u;
        u.id = order * 10;
        u.orderId = order;
        u.side = side;
        u.qty = qty;
        u.price = 100;
        u.commissionAsset = "USDT";
        u.time = kOpen + static_cast<uint64_t>(at);
        return u;
    };
    const std::vector<UserTrade> fills = {t(kEntry, TradeSide::Sell, 0.5, 0),
                                          t(21, TradeSide::Buy, 0.5, 10),
                                          t(22, TradeSide::Sell, 0.5, 20)};
    const HowClosed how = fold_own_share(fills, p, {});
    EXPECT_TRUE(how.closed);
    EXPECT_EQ(how.by, By::Others);
    EXPECT_NEAR(how.beyond, 0.5, 1e-12);
    ASSERT_TRUE(how.fills);
    EXPECT_EQ(how.fills->order_id, 21);
}

// On Binance, against the stateful fake: the app's own entry, stop and
// close beside the user's hand orders on the same symbol.
class OwnShareBinance : public ::testing::Test {
  protected:
    OwnShareBinance() {
        fake.add_hmac_key(kKey, kSecret);
        fake.add_symbol({.symbol = "ETHUSDT"});
        fake.set_mark("ETHUSDT", 3000);
    }
    ExchangeOptions options() {
        ExchangeOptions o;
        o.futures_base = fake.base_url();
        o.spot_base = fake.base_url();
        o.clock = &clock;
        o.sleeper = &clock;
        o.binance_state = &state;
        o.rules = &rules;
        return o;
    }
    KnownPosition entered(double qty) {
        const uint64_t at = ex.now_ms();
        auto fill = ex.open_market(c, "ETHUSDT", true, qty, "oe0123456789abcdef");
        EXPECT_TRUE(fill.ok()) << describe(fill.error());
        KnownPosition p;
        p.qty = fill.ok() ? fill->executedQty : 0;
        p.tolerance = 0.0005;
        p.opened_ms = at;
        if (fill.ok()) p.entry_order = fill->orderId;
        return p;
    }
    HowClosed ask(KnownPosition p) {
        p.account = fake.position_amt("ETHUSDT");
        return how_closed(ex, c, "ETHUSDT", p);
    }
    // Its entry of 0.007 at 3000, whose stop at 2900 then fired at 2890.
    KnownPosition stopped_out() {
        KnownPosition p = entered(0.007);
        auto stop = ex.place_protective(c, "ETHUSDT", 2900, true, false);
        EXPECT_TRUE(stop.ok()) << describe(stop.error());
        if (stop.ok()) p.protectives = {stop->id};
        clock.advance(50);
        fake.set_mark("ETHUSDT", 2890);
        EXPECT_TRUE(stop.ok() && fake.trigger_algo(stop->id));
        return p;
    }
    static void expect_stopped(const HowClosed& how, const KnownPosition& p) {
        EXPECT_TRUE(how.closed);
        EXPECT_EQ(how.by, By::Stop);
        ASSERT_FALSE(p.protectives.empty());
        EXPECT_EQ(how.fired, p.protectives[0]);
        ASSERT_TRUE(how.fills);
        EXPECT_NEAR(how.fills->avg_price, 2890, 1e-9);
    }

    fakes::FakeClock clock;
    fakes::FakeBinance fake{clock};
    binance::BinanceState state;
    binance::RulesCache rules{clock};
    ExchangeManager ex{options()};
    Credential c = cred("binance");
};

TEST_F(OwnShareBinance, TheUsersPartialCloseShrinksTheAppsShareAndIsBookedFromItsFill) {
    KnownPosition p = entered(0.007);
    clock.advance(50);
    fake.set_mark("ETHUSDT", 3050);
    const int64_t user = fake.user_order("ETHUSDT", "SELL", 0.004);
    const HowClosed how = ask(p);
    EXPECT_FALSE(how.closed);
    EXPECT_FALSE(how.unknown);
    EXPECT_NEAR(how.own, 0.003, 1e-12);
    EXPECT_EQ(how.by_others.order_id, user);
    EXPECT_NEAR(how.by_others.avg_price, 3050, 1e-9);
    EXPECT_EQ(how.beyond, 0);
}

TEST_F(OwnShareBinance, AfterItsStopFiredTheUsersNewPositionIsNotTheApps) {
    const KnownPosition p = stopped_out();
    clock.advance(300);
    fake.set_mark("ETHUSDT", 2895);
    fake.user_order("ETHUSDT", "BUY", 0.007);
    const HowClosed how = ask(p);
    expect_stopped(how, p);
    EXPECT_NEAR(how.beyond, 0.007, 1e-12);
}

// The stop fired and its status cannot be read, but the venue told what it
// became (the foreign-fill watch read it): the fill of that order is the
// stop's, and the position closed by its stop.
TEST_F(OwnShareBinance, AStopWhoseStatusCannotBeReadIsKnownByTheOrderItBecame) {
    const KnownPosition p = stopped_out();
    const int64_t became = fake.order_ids().back();
    ex.own_order_book().settle_algo("ETHUSDT", p.protectives[0], became, ex.now_ms());
    fake.refuse_until("GET", "/fapi/v1/algoOrder", clock.now_ms() + 60'000, 503, "");
    const HowClosed how = ask(p);
    EXPECT_FALSE(how.unknown);
    expect_stopped(how, p);
    ASSERT_TRUE(how.fills);
    EXPECT_EQ(how.fills->order_id, became);
}

TEST_F(OwnShareBinance, ItsOwnCloseIsKnownByTheOrderItPlaced) {
    KnownPosition p = entered(0.007);
    clock.advance(50);
    ASSERT_TRUE(ex.reduce_market(c, "ETHUSDT", true, 0.007).ok());
    clock.advance(50);
    fake.user_order("ETHUSDT", "BUY", 0.007);
    const HowClosed how = ask(p);
    EXPECT_TRUE(how.closed);
    EXPECT_EQ(how.by, By::OwnClose);
    EXPECT_EQ(how.by_others.qty, 0);
    EXPECT_NEAR(how.beyond, 0.007, 1e-12);
}

}  // namespace
}  // namespace vorlo::exchange
