#pragma once
// The app services' page commands: app_info, open_help_link, open_data_dir,
// backup_now, backup_list, backup_open_dir,
// terms_status, terms_accept, get_health_snapshot, cockpit_exchange and
// cockpit_server.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "app/endpoints.h"
#include "app/services/about.h"
#include "app/services/cockpit.h"
#include "app/services/health.h"
#include "app/services/sources.h"
#include "platform/clock.h"
#include "platform/command/registry.h"
#include "platform/data_dir.h"
#include "platform/opener.h"
#include "store/store.h"
#include "vault/manager.h"

namespace vorlo::app::services {

struct ServiceEnv {
    const DataDir& data_dir;
    store::StoreManager& store;
    vault::VaultManager& vault;
    Opener& opener;
    // The service probe with its cache, kept for the whole run.
    health::ServerProbe& server_probe;
    // Read at each call: the configured service base, the exchanges, the
    // account session and the market reading.
    const endpoints::Settings& settings;
    const ServiceSources& sources;
    // The running window's webview engine version; none without one.
    std::function<std::optional<std::string>()> webview_version;
    const Clock& clock = system_clock();
    std::chrono::milliseconds server_check_timeout = cockpit::kServerTimeout;
};

// Everything in `env` must outlive the registry.
void register_app_service_commands(cmd::Registry& registry, ServiceEnv env);

}  // namespace vorlo::app::services
