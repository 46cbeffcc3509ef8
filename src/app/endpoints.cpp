#include "app/endpoints.h"

#include <atomic>
#include <mutex>

#include "platform/build_info.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/text.h"

namespace vorlo::app::endpoints {

namespace {
constexpr std::string_view kApiBaseVar = "OVALD_FENU_API_BASE";
constexpr std::string_view kRelayVar = "OVALD_FENU_RELAY_URL";
constexpr std::string_view kBinanceVar = "OVALD_FENU_BINANCE_FUTURES_BASE";
constexpr std::string_view kVenueHostsVar = "OVALD_FENU_VENUE_HOSTS";
constexpr std::string_view kIdleVar = "OVALD_FENU_VAULT_IDLE_MINUTES";
constexpr std::string_view kTelegramVar = "OVALD_FENU_TELEGRAM_API_BASE";
constexpr std::string_view kAssistantVar = "OVALD_FENU_ASSISTANT_API_BASE";
constexpr std::string_view kUpdateKeyVar = "OVALD_FENU_UPDATE_PUBLIC_KEY";
constexpr uint64_t kMaxIdleMinutes = 1440;

std::once_flag g_testnet_once;
std::atomic<bool> g_testnet{false};

std::string_view strip_trailing_slashes(std::string_view s) {
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    return s;
}

bool starts_with(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}

bool test_build(const Settings& s) {
    return s.loopback_exchange.value_or(build::kAllowLoopbackExchange);
}

}  // namespace

bool loopback_exchange_allowed() {
    return build::kAllowLoopbackExchange;
}

std::string_view default_api_base() {
    return build::kServiceBase;
}

bool is_testnet_bundle(std::string_view id) {
    constexpr std::string_view kSuffix = ".testnet";
    return id.size() >= kSuffix.size() && id.substr(id.size() - kSuffix.size()) == kSuffix;
}

void set_testnet_identity(bool on) {
    std::call_once(g_testnet_once, [on] { g_testnet.store(on, std::memory_order_release); });
}

bool testnet_identity() {
    return g_testnet.load(std::memory_order_acquire);
}

std::string base_or_default(const std::optional<std::string>& value, std::string_view dflt) {
    if (!value) return std::string(dflt);
    auto rest = strip_trailing_slashes(trim_ws(*value));
    if (rest.empty()) return std::string(dflt);
    return std::string(rest);
}

bool is_encrypted_or_loopback(std::string_view url) {
    const std::string s = ascii_lower(url);
    if (s.empty()) return false;
    if (starts_with(s, "https://") || starts_with(s, "wss://")) return true;
    if (starts_with(s, "http://")) return http::loopback_authority(std::string_view(s).substr(7));
    if (starts_with(s, "ws://")) return http::loopback_authority(std::string_view(s).substr(5));
    return false;
}

bool is_loopback_http(std::string_view url) {
    const std::string s = ascii_lower(url);
    if (starts_with(s, "http://")) return http::loopback_authority(std::string_view(s).substr(7));
    if (starts_with(s, "https://")) return http::loopback_authority(std::string_view(s).substr(8));
    return false;
}

std::string api_base(const Settings& s) {
    auto base = base_or_default(env_text(s.env, kApiBaseVar), default_api_base());
    if (!is_encrypted_or_loopback(base)) return std::string(default_api_base());
    return base;
}

std::string relay_url(const Settings& s) {
    if (auto v = env_text(s.env, kRelayVar)) {
        auto rest = strip_trailing_slashes(trim_ws(*v));
        if (!rest.empty() && is_encrypted_or_loopback(rest)) return std::string(rest);
    }
    const auto base = api_base(s);
    const std::string_view b = base;
    if (starts_with(b, "https://")) return "wss://" + std::string(b.substr(8));
    if (starts_with(b, "http://")) return "ws://" + std::string(b.substr(7));
    return base;
}

std::string binance_futures_base(const Settings& s) {
    const bool testnet = s.testnet.value_or(testnet_identity());
    const std::string_view dflt = testnet ? kBinanceDemo : kBinanceProduction;
    const auto v = base_or_default(env_text(s.env, kBinanceVar), dflt);
    // Only the two non-production bases can be chosen; the production base is
    // reached solely as the default of a normal identity. A test build also
    // takes a loopback server, where the local fake exchange answers.
    if (ascii_iequals(v, kBinanceDemo)) return std::string(kBinanceDemo);
    if (ascii_iequals(v, kBinanceTestnet)) return std::string(kBinanceTestnet);
    if (s.loopback_exchange.value_or(loopback_exchange_allowed()) && is_loopback_http(v)) return v;
    return std::string(dflt);
}

bool binance_is_production(const Settings& s) {
    return binance_futures_base(s) == kBinanceProduction;
}

std::map<std::string, std::string> venue_host_bases(const Settings& s) {
    std::map<std::string, std::string> out;
    if (!s.loopback_exchange.value_or(loopback_exchange_allowed())) return out;
    const auto v = env_text(s.env, kVenueHostsVar);
    if (!v) return out;
    std::string_view rest = *v;
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        const std::string_view entry = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        const size_t eq = entry.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string host = ascii_lower(trim_ws(entry.substr(0, eq)));
        const std::string_view base = strip_trailing_slashes(trim_ws(entry.substr(eq + 1)));
        if (host.empty() || host.find_first_of("/?#@ ") != std::string::npos) continue;
        if (!is_loopback_http(base)) continue;
        out[host] = std::string(base);
    }
    return out;
}

uint64_t vault_idle_minutes(const Settings& s) {
    const auto v = env_text(s.env, kIdleVar);
    if (!v) return kDefaultIdleMinutes;
    const auto n = parse_u64(trim_ws(*v));
    if (!n) return kDefaultIdleMinutes;
    if (*n == 0) return 1;
    if (*n > kMaxIdleMinutes) return kMaxIdleMinutes;
    return *n;
}

namespace {

// A test build's loopback http base from `var`, trimmed of trailing "/".
std::optional<std::string> loopback_base(const Settings& s, std::string_view var) {
    if (!test_build(s)) return std::nullopt;
    auto v = env_text(s.env, var);
    if (!v) return std::nullopt;
    std::string base(strip_trailing_slashes(trim_ws(*v)));
    if (!is_loopback_http(base)) return std::nullopt;
    return base;
}

}  // namespace

std::optional<std::string> telegram_api_base(const Settings& s) {
    return loopback_base(s, kTelegramVar);
}

std::optional<std::string> assistant_api_base(const Settings& s) {
    return loopback_base(s, kAssistantVar);
}

std::string update_feed_base(const Settings& s) {
    if (test_build(s)) {
        auto base = api_base(s);
        if (is_loopback_http(base)) return base;
    }
    return std::string(default_api_base());
}

std::string update_public_key(std::string_view built_in, const Settings& s) {
    if (test_build(s))
        if (auto v = env_text(s.env, kUpdateKeyVar); v && !trim_ws(*v).empty())
            return std::string(trim_ws(*v));
    return std::string(built_in);
}

std::string new_desk_id(Random& random) {
    std::string b = random.bytes(16);
    b[6] = static_cast<char>((static_cast<unsigned char>(b[6]) & 0x0F) | 0x40);
    b[8] = static_cast<char>((static_cast<unsigned char>(b[8]) & 0x3F) | 0x80);
    return "desk-" + hex_lower(b);
}

std::string desk_id(const std::filesystem::path& data_dir, Random& random) {
    const auto path = data_dir / kDeskIdFile;
    if (auto content = files::read_file(path); content.ok() && utf8_valid(*content)) {
        auto id = trim_ws(*content);
        if (!id.empty()) return std::string(id);
    }
    auto id = new_desk_id(random);
    (void)files::write_private_atomic(path, id);  // unsaved: another id is made next time
    return id;
}

Json to_json(const Endpoints& e) {
    Json j = Json::object();
    j["apiBase"] = e.api_base;
    j["relayUrl"] = e.relay_url;
    j["deskId"] = e.desk_id;
    j["binanceFuturesBase"] = e.binance_futures_base;
    j["binanceIsProduction"] = e.binance_is_production;
    return j;
}

Endpoints endpoints(const std::filesystem::path& data_dir, const Settings& s, Random& random) {
    Endpoints e;
    e.api_base = api_base(s);
    e.relay_url = relay_url(s);
    e.desk_id = desk_id(data_dir, random);
    e.binance_futures_base = binance_futures_base(s);
    e.binance_is_production = e.binance_futures_base == kBinanceProduction;
    return e;
}

}  // namespace vorlo::app::endpoints
