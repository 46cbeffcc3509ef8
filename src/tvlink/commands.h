#pragma once
// The page's commands for the webhook link: its status view, the receive and
// execute preferences, the offline notice, the URL, the test alert, the
// handled alerts and the smallest order a symbol allows.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/command/registry.h"
#include "platform/data_dir.h"
#include "platform/json.h"
#include "platform/result.h"
#include "store/store.h"
#include "tvlink/api.h"
#include "tvlink/bots.h"
#include "tvlink/state.h"

namespace vorlo::tvlink::commands {

// What the page shows of the link; every key always present.
struct TvStatus {
    bool signed_in = true;
    std::optional<api::ServerStatus> server;
    std::optional<std::string> server_error;
    Prefs prefs;
    std::vector<AlertResult> results;
    std::optional<std::string> last_error;
    std::optional<uint64_t> last_poll_at;
    std::optional<std::string> transport;
    bool online = false;
    std::optional<api::ServerSettings> notice;
    bool notice_touched = false;
    uint64_t pending = 0;
    std::optional<std::string> stream_error;
};
void to_json(Json& j, const TvStatus& v);

struct SymbolMinimum {
    std::string symbol;
    std::string status;  // "ok", "invalid" or "unavailable"
    std::optional<double> price;
    std::optional<double> min_qty;
    std::optional<double> min_notional;
    std::optional<double> min_usdt;
};
void to_json(Json& j, const SymbolMinimum& v);

struct CommandEnv {
    TvManager& tv;
    api::Session& session;
    store::StoreManager& store;
    const DataDir& data_dir;
    const Clock& clock;
    // One poll pass of the alert loop, so a test alert is handled before
    // the status is read. None: no pass.
    std::function<void()> pass;
    // Binance futures rules of a symbol (cached) and its price; none on any
    // error.
    std::function<std::optional<QtyRules>(std::string_view symbol)> binance_rules;
    std::function<std::optional<double>(std::string_view symbol)> binance_price;
};

// Within 15 s of the last successful poll, or while streaming.
bool online(const std::optional<std::string>& transport, std::optional<uint64_t> last_poll_at,
            int64_t now_ms);

TvStatus status(CommandEnv& env);
// Switching the link on in a folder where it never began first reads where
// the feed ends (the read's code, and the link stays off, when it cannot).
Result<TvStatus> tv_set_prefs(CommandEnv& env, Prefs prefs);
Result<TvStatus> tv_set_notice(CommandEnv& env, std::optional<bool> notify_offline,
                               std::optional<uint32_t> offline_after_s);
// A new URL also begins a link that never began, when the feed reads.
Result<api::CreatedUrl> tv_create_url(CommandEnv& env);
Result<TvStatus> tv_revoke(CommandEnv& env);
Result<TvStatus> tv_send_test(CommandEnv& env);
std::vector<AlertResult> tv_results(CommandEnv& env);
SymbolMinimum tv_symbol_minimum(CommandEnv& env, std::string_view symbol);

// The handlers keep `env` (and what it refers to) for the registry's life.
void register_tv_commands(cmd::Registry& registry, CommandEnv env);

}  // namespace vorlo::tvlink::commands
