#include <gtest/gtest.h>

#include "exchange/commands.h"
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

}  // namespace
