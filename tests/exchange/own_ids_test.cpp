// The ids an install writes its orders under and knows them by again, on
// Binance and the seven unified-client venues against their fakes: two
// installs trading one alert on one account, an order of someone else's
// under an entry's id, and the part the ids are keyed with lost from the
// store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "exchange/manager.h"
#include "exchange/orders.h"
#include "exchange/ticket_store.h"
#include "exchange/venue/unified.h"
#include "fakes/fake_binance.h"
#include "fakes/fake_venue_api.h"
#include "fakes/temp_dir.h"
#include "platform/http.h"
#include "store/store.h"

namespace vorlo::exchange {
namespace {

using fakes::OrderPath;
using fakes::ReplyFault;

constexpr const char* kKey = "key-1";
constexpr const char* kSecret = "secret-1";
constexpr const char* kSignal = "manual-tv-5d2c7e1a0b4f4c3d9e8a0001";

struct NoSleep final : Sleeper {
    void sleep_ms(int64_t) override {}
};

class OwnIdsTest : public ::testing::TestWithParam<std::string> {
  protected:
    OwnIdsTest() {
        setenv("OVALD_FENU_VENUE_SANDBOX", "1", 1);
        binance.add_hmac_key(kKey, kSecret);
        binance.add_symbol({.symbol = "BTCUSDT"});
        binance.set_mark("BTCUSDT", 65'000);
        if (venue) venue->btc_contract();
    }
    ~OwnIdsTest() override { unsetenv("OVALD_FENU_VENUE_SANDBOX"); }

    bool on_binance() const { return GetParam() == "binance"; }

    // One install of the app: its own data folder, and a run on it.
    struct Install {
        explicit Install(OwnIdsTest& t) { start(t); }
        // A run of the app on the folder, as at start-up: the part and the
        // tickets from the store.
        void start(OwnIdsTest& t) {
            ex.reset();
            UnifiedOptions u;
            u.transport = &t.http;
            if (t.venue) u.host_bases = t.venue->hosts();
            u.sleeper = &t.sleep;
            venues = std::make_unique<Unified>(std::move(u));
            ExchangeOptions o;
            o.futures_base = t.binance.base_url();
            o.venues = venues.get();
            o.transport = &t.http;
            o.sleeper = &t.sleep;
            ex = std::make_unique<ExchangeManager>(o);
            note = keep_part_in_store(ex->tickets(), store, data_dir);
            keep_tickets_in_store(ex->tickets(), store, data_dir);
        }
        std::string entry_id() const { return entry_client_id(kSignal, ex->tickets().part()); }

        fakes::TempDir dir;
        DataDir data_dir{Result<std::filesystem::path>(dir.path())};
        store::StoreManager store;
        std::unique_ptr<Unified> venues;
        std::unique_ptr<ExchangeManager> ex;
        std::optional<std::string> note;
    };

    Credential cred() const {
        Credential c;
        c.exchange_id = GetParam();
        c.api_key = SecretString(std::string_view(kKey));
        c.api_secret = SecretString(std::string_view(kSecret));
        c.passphrase = SecretString(std::string_view("pass-1"));
        return c;
    }
    ExResult<OrderFill> enter(Install& i, const std::string& client_id) {
        (void)i.ex->set_isolated(cred(), "BTCUSDT");  // Bitget's orders name it
        return i.ex->open_market(cred(), "BTCUSDT", true, 0.01, client_id);
    }
    // The client ids of the entries on the account, as the venue holds them.
    std::vector<std::string> entry_ids() {
        if (on_binance()) return binance.opening_client_ids();
        std::vector<std::string> out;
        for (const auto& o : venue->state().orders)
            if (!o.reduce_only && o.trigger == 0 && !o.client_id.empty())
                out.push_back(o.client_id);
        return out;
    }
    // Someone else's filled order of `qty` BTC under `held`, made `ago_ms` ago.
    void others_order(const std::string& held, double qty, int64_t ago_ms) {
        if (on_binance()) {
            (void)binance.others_order("BTCUSDT", "BUY", qty, held, ago_ms);
            return;
        }
        const double contracts = qty / venue->state().contract_size;
        venue->with([&](fakes::VenueState&) {
            venue->market(true, contracts, held, false).time_ms -= ago_ms;
        });
    }
    void fault_next(OrderPath path, ReplyFault f) {
        if (on_binance())
            binance.fault_next(path, f);
        else
            venue->fault_next(path, f);
    }

    fakes::FakeBinance binance;
    std::unique_ptr<fakes::FakeVenueApi> venue =
        GetParam() == "binance"
            ? nullptr
            : std::make_unique<fakes::FakeVenueApi>(GetParam(), kKey, kSecret, "pass-1");
    http::Client http;
    NoSleep sleep;
};

// Two installs trade one alert on one account: each writes the entry under
// an id of its own, so neither is refused for the other's, and each knows
// its own fill by its own id.
TEST_P(OwnIdsTest, TwoInstallsTradingOneAlertWriteTwoEntryIds) {
    if (GetParam() == "deribit") GTEST_SKIP() << "no isolated margin: live entries stop before";
    Install here(*this), there(*this);
    ASSERT_NE(here.entry_id(), there.entry_id());
    auto mine = enter(here, here.entry_id());
    auto theirs = enter(there, there.entry_id());
    ASSERT_TRUE(mine.ok()) << describe(mine.error());
    ASSERT_TRUE(theirs.ok()) << describe(theirs.error());
    EXPECT_NE(mine->orderId, theirs->orderId);
    const auto ids = entry_ids();
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NE(ids[0], ids[1]);
    for (auto [i, fill] : {std::pair{&here, *mine}, std::pair{&there, *theirs}}) {
        EXPECT_TRUE(i->ex->tickets().sent_entry(venue_order_client_id(GetParam(), i->entry_id())));
        auto found = i->ex->order_by_client_id(cred(), "BTCUSDT", i->entry_id());
        ASSERT_TRUE(found.ok()) << describe(found.error());
        EXPECT_EQ(found->orderId, fill.orderId);
    }
}

// The venue answers an entry as a client id it holds an order under, and
// the order under that id is someone else's: made before this install first
// sent the entry, or of another quantity. It is not taken for the entry,
// whose order never went in; this install's own copy that got there first
// is.
TEST_P(OwnIdsTest, AnOrderOfSomeoneElsesUnderAnEntrysIdIsNotTakenForIt) {
    if (GetParam() == "deribit") GTEST_SKIP() << "labels need not be unique: no such answer";
    const struct {
        const char* what;
        double qty;  // of someone else's order; 0: none
        int64_t ago_ms;
        bool taken;
    } cases[] = {
        {"an older order, long closed", 0.01, 3'600'000, false},
        {"an order of another quantity", 0.02, 0, false},
        {"this install's own copy, there first", 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Install here(*this);
        const std::string id = here.entry_id();
        const std::string held = venue_order_client_id(GetParam(), id);
        ASSERT_TRUE(here.ex->tickets().record_entry(held, system_clock().now_ms()));
        if (c.qty > 0) {
            others_order(held, c.qty, c.ago_ms);
            fault_next(OrderPath::Entry, ReplyFault::duplicate_of_others());
        } else {
            fault_next(OrderPath::Entry, ReplyFault::duplicate());
        }
        auto r = enter(here, id);
        if (c.taken) {
            ASSERT_TRUE(r.ok()) << describe(r.error());
            EXPECT_NEAR(r->executedQty, 0.01, 1e-9);
            EXPECT_TRUE(here.ex->tickets().sent_entry(held));
            continue;
        }
        EXPECT_FALSE(r.ok()) << "took order " << r->orderId;
        if (!r.ok() && !r.error().is(ErrKind::Unknown)) {
            EXPECT_FALSE(here.ex->tickets().sent_entry(held));
        }
    }
}

// The part this install's ids are keyed with is lost from the store right
// after its stop went out (gone, emptied, [0], another's, unreadable): the
// restart still knows the stop for its own, by the parts its tickets
// recorded, or, where an earlier version recorded none, by its ticket
// alone; the loss is said once, and the stop can be taken off again.
TEST_P(OwnIdsTest, AStopIsStillOwnAfterThePartItsIdCarriesIsLost) {
    if (GetParam() == "bybit") GTEST_SKIP() << "the stop is a level of the position";
    const struct {
        const char* what;
        std::optional<std::string> stored;  // "install_parts" after the loss; none: gone
        bool earlier_record;                // the tickets as an earlier version kept them
    } cases[] = {
        {"gone", std::nullopt, false}, {"emptied", "[]", false},
        {"zero", "[0]", false},        {"another's", "[7]", false},
        {"unreadable", "[12,", false}, {"gone, the tickets recording no part", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Hashed ids are made again only under a part still known.
        if (c.earlier_record && GetParam() == "woo") continue;
        Install here(*this);
        ASSERT_TRUE(enter(here, here.entry_id()).ok());
        auto stop = here.ex->place_protective(cred(), "BTCUSDT", 60'000, true, false);
        ASSERT_TRUE(stop.ok()) << describe(stop.error());
        const auto& dir = here.dir.path();
        if (c.earlier_record) {
            auto text = here.store.get_meta(dir, kOwnTicketsMetaKey);
            ASSERT_TRUE(text.ok() && *text);
            auto j = Json::parse(**text);
            j.erase("pt");
            ASSERT_TRUE(here.store.set_meta(dir, kOwnTicketsMetaKey, j.dump()).ok());
        }
        if (c.stored)
            ASSERT_TRUE(here.store.set_meta(dir, kIdPartsMetaKey, *c.stored).ok());
        else
            ASSERT_TRUE(here.store.delete_meta(dir, kIdPartsMetaKey).ok());
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run == 0 ? "the restart" : "the start after it");
            here.start(*this);
            EXPECT_EQ(here.note.has_value(), run == 0);
            auto listed = here.ex->own_protectives(cred(), "BTCUSDT", true);
            ASSERT_TRUE(listed.ok()) << describe(listed.error());
            ASSERT_EQ(listed->size(), 1u);
            EXPECT_EQ((*listed)[0].id, stop->id);
            if (on_binance()) {
                auto resting = here.ex->resting_close(cred(), "BTCUSDT", true, false);
                ASSERT_TRUE(resting.ok() && *resting);
                EXPECT_TRUE((*resting)->own);
            }
        }
        ASSERT_TRUE(here.ex->cancel_own_orders(cred(), "BTCUSDT").ok());
        auto left = here.ex->own_protectives(cred(), "BTCUSDT", true);
        ASSERT_TRUE(left.ok());
        EXPECT_TRUE(left->empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Venues, OwnIdsTest,
                         ::testing::Values("binance", "bybit", "okx", "bitget", "bingx", "gate",
                                           "deribit", "woo"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace vorlo::exchange
