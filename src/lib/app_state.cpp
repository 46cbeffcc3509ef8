#include "lib/app_state.h"

#include <chrono>

#include "lib/command_table.h"
#include "lib/commands.h"

namespace vorlo {

namespace {

// The account session gives the service base and the token. Until the
// exchange manager and the market data join: no exchanges and no BTC reading.
app::ServiceSources service_sources_of(const membership::MembershipManager& membership) {
    app::ServiceSources s;
    s.all_exchanges = [](std::string_view) { return std::vector<app::ExchangeCheck>{}; };
    s.exchange = [](std::string_view id, std::string_view) {
        return app::ExchangeCheck{.id = std::string(id)};
    };
    app::bind_session(s, membership);
    s.btc = [](const std::string&) -> Result<app::BtcReading> { return Err{"btcUnavailable"}; };
    return s;
}

}  // namespace

AppState::AppState(AppEnv env)
    : runtime(env.runtime),
      shell(env.shell),
      secrets(env.secrets),
      data_dir(std::move(env.data_dir)),
      settings(std::move(env.settings)),
      opener(env.opener ? *env.opener : no_opener_),
      vault(vault::VaultOptions{
          .secrets = secrets,
          .idle_budget = std::chrono::minutes(app::endpoints::vault_idle_minutes(settings))}),
      membership(membership::MembershipOptions{.secrets = secrets,
                                               .base = app::endpoints::api_base(settings)}),
      meta(store, data_dir),
      vault_activity(meta),
      exchange_http(http::ClientOptions{.total_timeout = std::chrono::seconds(8)}),
      binance(exchange_http,
              binance::BinanceBases::for_futures(app::endpoints::binance_futures_base(settings))),
      key_checker(binance, nullptr),  // no unified-client venues yet
      quit(shell, app::QuitSources{},
           [this](std::function<void()> task) { runtime.post(std::move(task)); }),
      tray(shell, quit,
           app::tray::NoticeStore{
               .get = [this](std::string_view key) { return meta.get_meta(key); },
               .put = [this](std::string_view key,
                             std::string_view value) { return meta.set_meta(key, value); }}),
      service_sources(service_sources_of(membership)),
      trading_gate([] { return false; },  // until the risk settings are loaded
                   store, data_dir),
      commands(command_table(), runtime) {
    register_commands(*this);
}

AppState::~AppState() {
    activation.reset();
    runtime.stop();
}

}  // namespace vorlo
