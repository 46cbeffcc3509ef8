#pragma once
// A Binance client pointed at a fresh FakeBinance, with its own clock state,
// stops and rules cache so that suites never share process-wide state.
#include <gtest/gtest.h>

#include "exchange/providers/binance_http.h"
#include "fakes/fake_binance.h"
#include "fakes/fake_clock.h"
#include "platform/http.h"

namespace vorlo::binance::testing {

inline constexpr const char* kKey =
    "vmPUZE6mv9SD5VNHk4HlWFsOr6aKE2zvsw0MuIgwCIPy6utIco14y7Ju91duEh8A";
inline constexpr const char* kSecret =
    "NhqPtmdSJYdKjVHjA7PZj4Mge3R5YNiP1e3UZjInClVN65XAbvqqM6A7H5fATj0j";

class BinanceFixture : public ::testing::Test {
  protected:
    BinanceFixture() {
        fake.add_hmac_key(kKey, kSecret);
        fake.add_symbol({.symbol = "BTCUSDT"});
        fake.set_mark("BTCUSDT", 65000);
    }
    BinanceBases bases() const {
        BinanceBases b;
        b.futures = fake.base_url();
        b.spot = fake.base_url();
        b.production = false;
        return b;
    }
    BinanceSigner signer() const { return BinanceSigner::hmac(kSecret); }
    BinanceResult<std::string> get_signed(std::string_view path,
                                          std::string query = "timestamp=1") {
        return bn.signed_request(signer(), "GET", path, query, kKey);
    }
    size_t sent(const char* method, const char* path) { return fake.http().count(method, path); }

    fakes::FakeClock clock;
    fakes::FakeBinance fake{clock};
    http::Client client{{.total_timeout = std::chrono::milliseconds(30000)}};
    BinanceState state;
    RulesCache rules{clock};
    BinanceHttp bn{client, bases(), clock, state, rules};
};

using Kind = BinanceKeyCheckError::Kind;

}  // namespace vorlo::binance::testing
