#pragma once
// Pairing and the page's desk-link commands: the pending pairing whose
// payload the page shows once as a QR code, the runtime that owns the relay
// session of the current pairing, and link_begin_pairing,
// link_pairing_status, link_cancel_pairing, link_state, link_relay_health.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "link/session.h"
#include "ovald-desk-link/desk_link.h"
#include "ovald-desk-link/pairing.h"
#include "platform/clock.h"
#include "platform/command/registry.h"
#include "platform/json.h"
#include "platform/result.h"
#include "platform/runtime.h"

namespace vorlo::link {

using ovald_desk_link::PairingSession;

// None at start-up; the key lives only here and in the link made from it.
struct PairingState {
    std::mutex mu;
    std::optional<PairingSession> session;
};

// The session task of the current pairing and its link.
class LinkRuntime {
  public:
    LinkRuntime() = default;
    ~LinkRuntime();
    LinkRuntime(const LinkRuntime&) = delete;
    LinkRuntime& operator=(const LinkRuntime&) = delete;

    SharedLinkState state = std::make_shared<LinkStateCell>();

    struct Task {
        std::stop_source abort;
        Runtime::Thread thread;
    };
    std::mutex task_mu;
    std::optional<Task> task;
    std::mutex link_mu;
    SharedLink link;

    // Aborts the session, revokes and drops the link, state Unpaired.
    void stop();
};

struct PairingView {
    std::optional<std::string> qr;
    uint64_t remaining_ms = 0;
    uint64_t ttl_ms = ovald_desk_link::kPairingTtlMs;
    std::optional<std::string> expired_reason;
};
void to_json(Json& j, const PairingView& v);

struct LinkEnv {
    Runtime& runtime;
    PairingState& pairing;
    LinkRuntime& link;
    // The data directory (an error when it cannot be resolved).
    std::function<Result<std::filesystem::path>()> data_dir;
    std::function<std::string(const std::filesystem::path&)> desk_id;
    std::function<std::string()> relay_url;
    std::function<std::string()> api_base;
    // The membership session's token as held, without a refresh.
    std::function<std::optional<std::string>()> access_token;
    // A desk control over the app, for each new link.
    std::function<std::unique_ptr<ovald_desk_link::DeskControl>()> control;
    // The session's own needs; its spend_pairing is filled in here.
    SessionEnv session;
    const Clock* clock = &system_clock();
    Random* random = &system_random();
    std::chrono::milliseconds health_timeout{4'000};
};

Result<Json> link_begin_pairing(LinkEnv& env);
Result<Json> link_pairing_status(LinkEnv& env);
Result<Json> link_cancel_pairing(LinkEnv& env);
Json link_state(LinkEnv& env);
bool link_relay_health(const LinkEnv& env);

// Marks the pending pairing used when it is still inside its window.
void spend_pairing(PairingState& pairing, uint64_t now_ms);

// `env` and what it refers to must outlive the registry.
void register_link_commands(cmd::Registry& registry, LinkEnv& env);

}  // namespace vorlo::link
