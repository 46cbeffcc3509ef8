#include <gtest/gtest.h>

#include "app/endpoints.h"
#include "app/paths.h"
#include "app/shell_commands.h"
#include "fakes/fake_clock.h"
#include "fakes/temp_dir.h"
#include "lib/command_table.h"
#include "platform/build_info.h"
#include "platform/files.h"
#include "platform/runtime.h"

namespace vorlo::app::endpoints {
namespace {

constexpr const char* kApi = "OVALD_FENU_API_BASE";
constexpr const char* kRelay = "OVALD_FENU_RELAY_URL";
constexpr const char* kBinance = "OVALD_FENU_BINANCE_FUTURES_BASE";
constexpr const char* kIdle = "OVALD_FENU_VAULT_IDLE_MINUTES";

std::string dflt() {
    return std::string(default_api_base());
}
std::string dflt_host() {
    return dflt().substr(std::string("https://").size());
}

TEST(ShellCoreEndpoints, BuiltInBases) {
    EXPECT_EQ(kBinanceProduction.size(), 24u);
    EXPECT_EQ(kBinanceDemo.size(), 29u);
    EXPECT_EQ(kBinanceTestnet.size(), 33u);
    EXPECT_EQ(dflt().rfind("https://", 0), 0u);
    EXPECT_NE(dflt().back(), '/');
}

// Every setting from one environment; "" in `testnet` column means a normal identity.
TEST(ShellCoreEndpoints, EnvironmentRules) {
    struct Case {
        std::map<std::string, std::string, std::less<>> env;
        bool testnet;
        const char* what;  // which setting
        std::string want;
    };
    const std::string prod(kBinanceProduction), demo(kBinanceDemo), testnet(kBinanceTestnet);
    const std::vector<Case> cases = {
        // Product web service base.
        {{}, false, "api", dflt()},
        {{{kApi, " https://Svc.Example.org///"}}, false, "api", "https://Svc.Example.org"},
        {{{kApi, "http://svc.example.org"}}, false, "api", dflt()},
        {{{kApi, "http://localhost:8080"}}, false, "api", "http://localhost:8080"},
        {{{kApi, "HTTP://LOCALHOST:8080"}}, false, "api", "HTTP://LOCALHOST:8080"},
        {{{kApi, "http://127.0.0.1:9/"}}, false, "api", "http://127.0.0.1:9"},
        {{{kApi, "http://127.0.0.2"}}, false, "api", dflt()},
        {{{kApi, "http://user@localhost"}}, false, "api", dflt()},
        {{{kApi, "http://[::1]:9000/x"}}, false, "api", "http://[::1]:9000/x"},
        {{{kApi, "http://dev.localhost"}}, false, "api", "http://dev.localhost"},
        {{{kApi, "http://localhost.evil.org"}}, false, "api", dflt()},
        {{{kApi, "ftp://localhost"}}, false, "api", dflt()},
        {{{kApi, "///"}}, false, "api", dflt()},
        {{{kApi, "\t \n"}}, false, "api", dflt()},
        {{{kApi, "wss://x.example"}}, false, "api", "wss://x.example"},
        {{{kApi, "https://a.example\xff"}}, false, "api", dflt()},  // not UTF-8: unset
        // Relay base.
        {{{kApi, "http://localhost:8080"}}, false, "relay", "ws://localhost:8080"},
        {{}, false, "relay", "wss://" + dflt_host()},
        {{{kApi, "HTTPS://Upper.example"}}, false, "relay", "HTTPS://Upper.example"},
        {{{kRelay, "ws://relay.example.org"}}, false, "relay", "wss://" + dflt_host()},
        {{{kRelay, " wss://relay.example.org// "}}, false, "relay", "wss://relay.example.org"},
        {{{kRelay, "ws://localhost:7000/"}}, false, "relay", "ws://localhost:7000"},
        {{{kRelay, "/"}, {kApi, "http://localhost:1"}}, false, "relay", "ws://localhost:1"},
        // Binance futures base.
        {{}, false, "binance", prod},
        {{}, true, "binance", demo},
        {{{kBinance, "HTTPS://TESTNET.BINANCEFUTURE.COM"}}, false, "binance", testnet},
        {{{kBinance, "https://testnet.binancefuture.com/ "}}, true, "binance", testnet},
        {{{kBinance, "https://Demo-Fapi.Binance.com"}}, false, "binance", demo},
        {{{kBinance, prod}}, false, "binance", prod},
        {{{kBinance, prod}}, true, "binance", demo},
        {{{kBinance, "http://127.0.0.1:8080"}}, false, "binance", prod},
        {{{kBinance, "https://evil.example"}}, true, "binance", demo},
        {{{kBinance, "https://testnet.binancefuture.com.evil"}}, false, "binance", prod},
        // Vault idle minutes.
        {{}, false, "idle", "30"},
        {{{kIdle, "0"}}, false, "idle", "1"},
        {{{kIdle, "+15"}}, false, "idle", "15"},
        {{{kIdle, "  45\n"}}, false, "idle", "45"},
        {{{kIdle, "-5"}}, false, "idle", "30"},
        {{{kIdle, "1e3"}}, false, "idle", "30"},
        {{{kIdle, "12345678901234567890"}}, false, "idle", "1440"},  // fits 64 bits
        {{{kIdle, "99999999999999999999"}}, false, "idle", "30"},    // does not
        {{{kIdle, "5000"}}, false, "idle", "1440"},
        {{{kIdle, ""}}, false, "idle", "30"},
        {{{kIdle, "+"}}, false, "idle", "30"},
        {{{kIdle, "1440"}}, false, "idle", "1440"},
        {{{kIdle, "1441"}}, false, "idle", "1440"},
    };
    for (const auto& c : cases) {
        Settings s{fixed_env(c.env), c.testnet, /*loopback_exchange=*/false};  // a user's build
        std::string got;
        const std::string what = c.what;
        if (what == "api") got = api_base(s);
        if (what == "relay") got = relay_url(s);
        if (what == "binance") got = binance_futures_base(s);
        if (what == "idle") got = std::to_string(vault_idle_minutes(s));
        std::string env_text;
        for (const auto& [k, v] : c.env) env_text += k + "=[" + v + "] ";
        EXPECT_EQ(got, c.want) << what << " with " << env_text << (c.testnet ? "(testnet)" : "");
        if (what == "binance") {
            EXPECT_EQ(binance_is_production(s), got == prod);
        }
    }
}

// A test build lets the Binance base name a loopback server (the local fake
// exchange); a user's build keeps the built-in bases.
TEST(ShellCoreEndpoints, LoopbackExchangeBaseOnlyWhereTheBuildAllows) {
    const std::string prod(kBinanceProduction), demo(kBinanceDemo), testnet(kBinanceTestnet);
    struct Case {
        const char* value;
        bool testnet;
        std::string allowed;  // in a test build
        std::string refused;  // in a user's build
    };
    const std::vector<Case> cases = {
        {"http://127.0.0.1:8080", false, "http://127.0.0.1:8080", prod},
        {"http://localhost:9/", true, "http://localhost:9", demo},
        {" HTTP://LOCALHOST:7000// ", false, "HTTP://LOCALHOST:7000", prod},
        {"http://[::1]:9000", false, "http://[::1]:9000", prod},
        {"https://127.0.0.1:8443/fapi", false, "https://127.0.0.1:8443/fapi", prod},
        {"http://127.0.0.2:8080", false, prod, prod},
        {"http://user@localhost:80", false, prod, prod},
        {"http://localhost.evil.org", false, prod, prod},
        {"ws://localhost:80", false, prod, prod},
        {"https://evil.example", true, demo, demo},
        {"https://testnet.binancefuture.com", false, testnet, testnet},
    };
    for (const auto& c : cases) {
        const auto env = fixed_env({{kBinance, c.value}});
        const Settings allowed{env, c.testnet, true}, refused{env, c.testnet, false};
        EXPECT_EQ(binance_futures_base(allowed), c.allowed) << c.value;
        EXPECT_EQ(binance_futures_base(refused), c.refused) << c.value;
        EXPECT_EQ(binance_is_production(allowed), c.allowed == prod) << c.value;
        EXPECT_EQ(binance_is_production(refused), c.refused == prod) << c.value;
    }
    // Without an explicit choice the build decides: on in test and debug
    // builds, off in release builds.
    const Settings build{fixed_env({{kBinance, "http://127.0.0.1:8080"}}), false};
    EXPECT_EQ(binance_futures_base(build),
              loopback_exchange_allowed() ? "http://127.0.0.1:8080" : prod);
}

TEST(ShellCoreEndpoints, VenueHostsGoToLoopbackOnlyWhereTheBuildAllows) {
    using Map = std::map<std::string, std::string>;
    struct Case {
        const char* value;
        Map allowed;  // in a test build; a user's build always gives none
    };
    const std::vector<Case> cases = {
        {"api.bybit.com=http://127.0.0.1:8080,api-testnet.bybit.com=http://127.0.0.1:8080/",
         {{"api.bybit.com", "http://127.0.0.1:8080"},
          {"api-testnet.bybit.com", "http://127.0.0.1:8080"}}},
        {" WWW.OKX.COM = http://localhost:7000 ", {{"www.okx.com", "http://localhost:7000"}}},
        {"api.gateio.ws=https://api.gateio.ws,test.deribit.com=http://[::1]:9",
         {{"test.deribit.com", "http://[::1]:9"}}},
        {"api.woo.org=http://127.0.0.2:80,=http://127.0.0.1:1,evil.org/x=http://127.0.0.1:1,"
         "api.bingx.com",
         {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        const auto env = fixed_env({{"OVALD_FENU_VENUE_HOSTS", c.value}});
        EXPECT_EQ(venue_host_bases(Settings{env, false, true}), c.allowed) << c.value;
        EXPECT_TRUE(venue_host_bases(Settings{env, false, false}).empty()) << c.value;
    }
}

// The local fakes' bases and the release key: only a build that allows
// loopback exchanges takes them, and only a loopback http base.
TEST(ShellCoreEndpoints, TestServicesOnlyWhereTheBuildAllows) {
    const std::string svc(default_api_base());
    struct Case {
        const char* value;
        std::optional<std::string> allowed;
    } bases[] = {
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
        {" http://localhost:81 ", "http://localhost:81"},
        {"https://api.telegram.org", std::nullopt},
        {"http://192.168.1.2:80", std::nullopt},
        {"ws://127.0.0.1:80", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : bases) {
        const auto env = fixed_env({{"OVALD_FENU_TELEGRAM_API_BASE", c.value},
                                    {"OVALD_FENU_ASSISTANT_API_BASE", c.value},
                                    {kApi, c.value}});
        const Settings allowed{env, false, true}, refused{env, false, false};
        EXPECT_EQ(telegram_api_base(allowed), c.allowed) << c.value;
        EXPECT_EQ(assistant_api_base(allowed), c.allowed) << c.value;
        EXPECT_EQ(update_feed_base(allowed), c.allowed.value_or(svc)) << c.value;
        EXPECT_EQ(telegram_api_base(refused), std::nullopt) << c.value;
        EXPECT_EQ(assistant_api_base(refused), std::nullopt) << c.value;
        EXPECT_EQ(update_feed_base(refused), svc) << c.value;
    }
    const auto keyed = fixed_env({{"OVALD_FENU_UPDATE_PUBLIC_KEY", " test-key "}});
    EXPECT_EQ(update_public_key("built-in", Settings{keyed, false, true}), "test-key");
    EXPECT_EQ(update_public_key("built-in", Settings{keyed, false, false}), "built-in");
    EXPECT_EQ(update_public_key("built-in", Settings{fixed_env({}), false, true}), "built-in");
}

TEST(ShellCoreEndpoints, TestnetIdentityFromBundle) {
    EXPECT_TRUE(is_testnet_bundle("com.quorvaneovald.fenu.testnet"));
    EXPECT_TRUE(is_testnet_bundle(".testnet"));
    EXPECT_FALSE(is_testnet_bundle("com.quorvaneovald.fenu.Testnet"));
    EXPECT_FALSE(is_testnet_bundle("testnet"));
    EXPECT_FALSE(is_testnet_bundle("com.quorvaneovald.fenu"));

    EXPECT_FALSE(testnet_identity());
    Settings env_only{fixed_env({})};
    EXPECT_EQ(binance_futures_base(env_only), kBinanceProduction);
    set_testnet_identity(true);
    set_testnet_identity(false);  // ignored: set once
    EXPECT_TRUE(testnet_identity());
    EXPECT_EQ(binance_futures_base(env_only), kBinanceDemo);
}

TEST(ShellCoreEndpoints, DeskIdFile) {
    fakes::TempDir tmp;
    fakes::FakeRandom random;
    const auto file = tmp / "desk-id";

    // No file: a new id, stored, and the same on every later call.
    const auto first = desk_id(tmp.path(), random);
    EXPECT_EQ(first.size(), 37u);
    EXPECT_EQ(first.rfind("desk-", 0), 0u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef", 5), std::string::npos);
    EXPECT_EQ(first[5 + 12], '4');                                          // version 4
    EXPECT_NE(std::string("89ab").find(first[5 + 16]), std::string::npos);  // RFC 4122 variant
    EXPECT_EQ(*files::read_file(file), first);
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(desk_id(tmp.path(), random), first);

    // Surrounding white space is dropped; the form is not checked.
    ASSERT_TRUE(files::write_private_atomic(file, "  desk-abc  \n").ok());
    EXPECT_EQ(desk_id(tmp.path(), random), "desk-abc");

    // Blank: replaced by a new id.
    ASSERT_TRUE(files::write_private_atomic(file, " \n\t").ok());
    const auto fresh = desk_id(tmp.path(), random);
    EXPECT_EQ(fresh.size(), 37u);
    EXPECT_NE(fresh, first);
    EXPECT_EQ(*files::read_file(file), fresh);

    // Unwritable place: an id all the same, a different one next time.
    ASSERT_TRUE(files::write_private_atomic(tmp / "afile", "x").ok());
    const auto a = desk_id(tmp / "afile", random);
    const auto b = desk_id(tmp / "afile", random);
    EXPECT_EQ(a.size(), 37u);
    EXPECT_NE(a, b);
}

TEST(ShellCoreEndpoints, AppDataDirectory) {
    const std::string bundle = "com.quorvaneovald.fenu";
    struct Case {
        std::map<std::string, std::string, std::less<>> env;
        std::string want;  // "" = unavailable
    } cases[] = {
        {{{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/u"}}, "/x/data/" + bundle},
        {{{"HOME", "/home/u"}}, "/home/u/.local/share/" + bundle},
        {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/share/" + bundle},
        {{{"XDG_DATA_HOME", "relative/dir"}, {"HOME", "/home/u"}},
         "/home/u/.local/share/" + bundle},
        {{}, ""},
        {{{"HOME", "relative"}}, ""},
    };
    for (const auto& c : cases) {
        auto r = app_data_dir(fixed_env(c.env));
        if (c.want.empty()) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), "appDataDirUnavailable");
        } else {
            ASSERT_TRUE(r.ok()) << c.want;
            EXPECT_EQ(r->string(), c.want);
        }
    }
}

TEST(ShellCoreEndpoints, GetEndpointsCommand) {
    fakes::TempDir tmp;
    fakes::FakeRandom random;
    SerialLane lane{"test-commands"};
    cmd::Registry registry{command_table(), lane};
    ShellCommandDeps deps;
    deps.settings = Settings{fixed_env({{"XDG_DATA_HOME", tmp.path().string()},
                                        {kApi, "http://localhost:8080/"},
                                        {kBinance, "https://testnet.binancefuture.com"}}),
                             false};
    deps.random = &random;
    const DataDir data_dir(app_data_dir(deps.settings.env));
    register_shell_commands(registry, data_dir, deps);

    auto r = registry.call("get_endpoints", Json{{"ignored", 1}});
    ASSERT_TRUE(r.ok()) << r.error();
    const auto id = *files::read_file(tmp / "com.quorvaneovald.fenu" / "desk-id");
    EXPECT_EQ(
        r->dump(),
        R"({"apiBase":"http://localhost:8080","relayUrl":"ws://localhost:8080","deskId":")" + id +
            R"(","binanceFuturesBase":"https://testnet.binancefuture.com","binanceIsProduction":false})");

    auto v = registry.call("app_version");
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(v->dump(), "\"" + std::string(build::kVersion) + "\"");
}

TEST(ShellCoreEndpoints, GetEndpointsWithoutDataDirUsesWorkingDirectory) {
    fakes::TempDir tmp;
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(tmp.path());
    SerialLane lane{"test-commands"};
    cmd::Registry registry{command_table(), lane};
    ShellCommandDeps deps;
    const DataDir data_dir(Err{"appDataDirUnavailable"});
    deps.settings.env = fixed_env({});
    register_shell_commands(registry, data_dir, deps);
    auto r = registry.call("get_endpoints");
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ((*r)["deskId"], *files::read_file(tmp / "desk-id"));
    EXPECT_EQ((*r)["binanceIsProduction"], true);
}

}  // namespace
}  // namespace vorlo::app::endpoints
