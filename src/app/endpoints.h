#pragma once
// Where the app talks to: the product web service, the desk-link relay, the
// Binance USD-M futures REST base, this installation's desk id and the
// vault's idle minutes. Overrides come from the environment under fixed
// rules; every refused or malformed value silently gives the default.
// Nothing is cached: each call reads the environment afresh.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/env.h"
#include "platform/clock.h"
#include "platform/json.h"

namespace vorlo::app::endpoints {

inline constexpr std::string_view kBinanceProduction = "https://fapi.binance.com";
inline constexpr std::string_view kBinanceDemo = "https://demo-fapi.binance.com";
inline constexpr std::string_view kBinanceTestnet = "https://testnet.binancefuture.com";
inline constexpr const char* kDeskIdFile = "desk-id";
inline constexpr uint64_t kDefaultIdleMinutes = 30;

// The product's own web service, fixed at build time.
std::string_view default_api_base();

// Testnet identity: a bundle identifier ending in exactly ".testnet".
bool is_testnet_bundle(std::string_view bundle_identifier);
// Set once at start-up; later calls are ignored. Unset reads as false.
void set_testnet_identity(bool on);
bool testnet_identity();

// Whether this build lets the Binance base point at a loopback server (the
// local fakes of the end-to-end tests). Test and debug builds only; a
// release build keeps the built-in bases.
bool loopback_exchange_allowed();

// Where the settings come from. Empty fields mean the real thing: the
// process environment, the process-wide testnet identity and this build's
// loopback setting.
struct Settings {
    EnvLookup env;
    std::optional<bool> testnet;
    std::optional<bool> loopback_exchange;
};

std::string api_base(const Settings& s = {});
std::string relay_url(const Settings& s = {});
std::string binance_futures_base(const Settings& s = {});
bool binance_is_production(const Settings& s = {});
// Test builds: the unified-client venues' hosts answered by loopback fakes,
// from "host=base" entries separated by commas. An entry whose base is not a
// loopback http(s) URL is dropped; a release build gives none.
std::map<std::string, std::string> venue_host_bases(const Settings& s = {});
uint64_t vault_idle_minutes(const Settings& s = {});

// Where the local fakes of the end-to-end tests stand in for outside
// services. A build that allows loopback exchanges takes a loopback http
// base from OVALD_FENU_TELEGRAM_API_BASE (the Telegram Bot API) and
// OVALD_FENU_ASSISTANT_API_BASE (the model gateway), reads the release feed
// from a loopback product web service, and takes the release key from
// OVALD_FENU_UPDATE_PUBLIC_KEY; a release build answers none and keeps the
// feed and key it was built with.
std::optional<std::string> telegram_api_base(const Settings& s = {});
std::optional<std::string> assistant_api_base(const Settings& s = {});
std::string update_feed_base(const Settings& s = {});
std::string update_public_key(std::string_view built_in, const Settings& s = {});

// Reads `desk-id` of the directory; makes and stores a new id when it is
// missing, unreadable or blank (a failed write is ignored).
std::string desk_id(const std::filesystem::path& data_dir, Random& random = system_random());
// "desk-" + a version-4 UUID as 32 lower-case hex digits.
std::string new_desk_id(Random& random);

struct Endpoints {
    std::string api_base;
    std::string relay_url;
    std::string desk_id;
    std::string binance_futures_base;
    bool binance_is_production = false;
};
Json to_json(const Endpoints& e);

Endpoints endpoints(const std::filesystem::path& data_dir, const Settings& s = {},
                    Random& random = system_random());

// Helpers, exposed for their own tests.
// No value -> dflt; else trimmed of white space and of every trailing "/",
// or dflt when nothing is left.
std::string base_or_default(const std::optional<std::string>& value, std::string_view dflt);
// https/wss to any host, http/ws to a loopback host only.
bool is_encrypted_or_loopback(std::string_view url);
// http or https to a loopback host (localhost, 127.0.0.1, ::1, *.localhost).
bool is_loopback_http(std::string_view url);

}  // namespace vorlo::app::endpoints
