#include <gtest/gtest.h>

#include "exchange/commands.h"
#include "exchange/foreign_fill_watch.h"
#include "fakes/fake_clock.h"
#include "fakes/full_disk.h"
#include "fakes/temp_dir.h"
#include "platform/keychain.h"

using namespace vorlo;

namespace {

// A refused close names the word to type, so the page can say "Type CLOSE to
// close." rather than leaving the word out.
TEST(ExchangeCloseConfirm, RefusalCarriesTheWord) {
    MemorySecretStore secrets;
    vault::VaultManager vault{vault::VaultOptions{.secrets = secrets}};
    exchange::ExchangeManager ex;
    for (std::string_view typed : {"", "close", "CLOSE!", "LIVE"}) {
        auto one =
            exchange::commands::exchange_close_position(vault, ex, "binance", "BTCUSDT", typed);
        ASSERT_FALSE(one.ok()) << typed;
        EXPECT_EQ(one.error(), "closeConfirmRequired|CLOSE") << typed;
        auto all = exchange::commands::exchange_close_all(vault, ex, "binance", typed);
        ASSERT_FALSE(all.ok()) << typed;
        EXPECT_EQ(all.error(), "closeConfirmRequired|CLOSE") << typed;
    }
    // The word itself, with spaces around, passes the check and meets the
    // next one: no key in a locked vault.
    auto past = exchange::commands::exchange_close_all(vault, ex, "binance", " CLOSE ");
    ASSERT_FALSE(past.ok());
    EXPECT_NE(past.error().rfind("closeConfirmRequired", 0), 0u) << past.error();
}

// The foreign-fill switch and its acknowledgement answer a write the store
// refused, and the watch goes on as it was: the next start reads the same.
TEST(ForeignFillCommands, AChangeTheStoreRefusesIsAnsweredAndNotTaken) {
    fakes::TempDir tmp;
    fakes::FakeClock clock;
    store::StoreManager store{clock};
    DataDir dir{tmp.path()};
    const exchange::WatchStore where{store, dir, clock};
    exchange::ForeignFillManager ff;
    ASSERT_TRUE(ff.set_enabled(where, true).ok());
    exchange::ScanResult found;
    found.fills = {{.symbol = "XRPUSDT", .tradeId = 1}};
    ff.pass_end(where, ff.pass_start().second, 1, found);

    fakes::FullDisk disk(store, tmp.path());
    disk.fill();
    auto off = ff.set_enabled(where, false);
    ASSERT_FALSE(off.ok());
    EXPECT_EQ(off.error(), "storeWriteFailed");
    auto ack = ff.ack(where);
    ASSERT_FALSE(ack.ok());
    EXPECT_EQ(ack.error(), "storeWriteFailed");
    EXPECT_TRUE(ff.enabled());
    EXPECT_EQ(ff.alarms().size(), 1u);
    disk.make_room();

    exchange::ForeignFillManager restarted;
    restarted.load(where);
    EXPECT_TRUE(restarted.enabled());
    EXPECT_EQ(restarted.alarms().size(), 1u);
}

}  // namespace
