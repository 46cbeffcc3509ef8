#include "link/commands.h"

#include "platform/http.h"
#include "platform/secret_string.h"

namespace vorlo::link {

using ovald_desk_link::DeskLink;
using ovald_desk_link::kPairingTtlMs;

void to_json(Json& j, const PairingView& v) {
    j = Json::object();
    j["qr"] = v.qr ? Json(*v.qr) : Json(nullptr);
    j["remainingMs"] = v.remaining_ms;
    j["ttlMs"] = v.ttl_ms;
    j["expiredReason"] = v.expired_reason ? Json(*v.expired_reason) : Json(nullptr);
}

namespace {

// The view's JSON; the payload carries the key, so its copies are wiped.
Json view_json(PairingView v) {
    Json j = v;
    if (v.qr) wipe_std_string(*v.qr);
    return j;
}

// Revocation waits for the link's lock, which a running desk command holds.
void revoke_later(Runtime& runtime, SharedLink link) {
    if (!link) return;
    runtime.post([link = std::move(link)] {
        std::lock_guard lk(link->mu);
        link->revoke();
    });
}

}  // namespace

LinkRuntime::~LinkRuntime() {
    stop();
}

void LinkRuntime::stop() {
    std::optional<Task> old;
    {
        std::lock_guard lk(task_mu);
        old.swap(task);
    }
    if (old) old->abort.request_stop();
    SharedLink gone;
    {
        std::lock_guard lk(link_mu);
        gone.swap(link);
    }
    if (gone) {
        std::lock_guard lk(gone->mu);
        gone->revoke();
    }
    state->set(LinkState{.kind = LinkState::Kind::Unpaired});
}

void spend_pairing(PairingState& pairing, uint64_t now_ms) {
    std::lock_guard lk(pairing.mu);
    auto& s = pairing.session;
    if (!s || s->used) return;
    const uint64_t age = now_ms > s->created_at_ms ? now_ms - s->created_at_ms : 0;
    if (age <= kPairingTtlMs) s->used = true;
}

Result<Json> link_begin_pairing(LinkEnv& env) {
    {
        auto token = env.access_token ? env.access_token() : std::nullopt;
        if (!token) return Err{"linkSignInFirst"};
        wipe_std_string(*token);
    }
    auto dir = env.data_dir();
    if (!dir) return Err{"appDataDirUnavailable"};
    std::string desk_id = env.desk_id(*dir);
    std::string relay = env.relay_url();
    const uint64_t now = wall_ms(*env.clock);

    PairingSession session{.desk_id = desk_id,
                           .relay = relay,
                           .key = ovald_link::PairingKey::generate(*env.random),
                           .created_at_ms = now,
                           .used = false};
    auto payload = session.qr_payload(now);
    if (!payload) return Err{std::string(ovald_desk_link::pairing_error_text(payload.error()))};
    PairingView view{.qr = std::string(payload->view()), .remaining_ms = kPairingTtlMs};
    // The link gets its own copy of the key.
    auto key = ovald_link::PairingKey::from_bytes(session.key.bytes());
    {
        std::lock_guard lk(env.pairing.mu);
        env.pairing.session = std::move(session);
    }

    std::lock_guard task_lk(env.link.task_mu);
    if (env.link.task) {
        env.link.task->abort.request_stop();
        env.link.task.reset();
    }
    std::lock_guard link_lk(env.link.link_mu);
    revoke_later(env.runtime, std::move(env.link.link));
    auto link = std::make_shared<DeskLink>(env.control(), desk_id, std::move(*key), now,
                                           now + kPairingTtlMs);
    env.link.link = link;

    SessionEnv session_env = env.session;
    session_env.spend_pairing = [&pairing = env.pairing, clock = env.clock] {
        spend_pairing(pairing, wall_ms(*clock));
    };
    LinkRuntime::Task task;
    std::stop_source abort = task.abort;
    task.thread = env.runtime.thread(
        "desk-link", [session_env = std::move(session_env), relay, desk_id, link,
                      state = env.link.state, abort](std::stop_token st) mutable {
            std::stop_callback on_quit(st, [&abort] { abort.request_stop(); });
            run(session_env, relay, desk_id, link, state, abort.get_token());
        });
    env.link.task = std::move(task);
    return view_json(std::move(view));
}

Result<Json> link_pairing_status(LinkEnv& env) {
    std::lock_guard lk(env.pairing.mu);
    const auto& s = env.pairing.session;
    if (!s) return Json(nullptr);
    const uint64_t now = wall_ms(*env.clock);
    auto payload = s->qr_payload(now);
    PairingView view;
    if (payload) {
        view.qr = std::string(payload->view());
        view.remaining_ms = s->remaining_ms(now);
    } else {
        view.expired_reason = std::string(ovald_desk_link::pairing_error_text(payload.error()));
    }
    return view_json(std::move(view));
}

Result<Json> link_cancel_pairing(LinkEnv& env) {
    {
        std::lock_guard lk(env.pairing.mu);
        env.pairing.session.reset();
    }
    env.link.stop();
    return Json(nullptr);
}

Json link_state(LinkEnv& env) {
    return Json(env.link.state->get());
}

bool link_relay_health(const LinkEnv& env) {
    std::string base = env.api_base();
    while (!base.empty() && base.back() == '/') base.pop_back();
    http::Client client(http::ClientOptions{.total_timeout = env.health_timeout,
                                            .connect_timeout = env.health_timeout});
    auto out = client.send(http::Request{.method = "GET", .url = base + "/link/health"});
    return out.ok() && out.response().status >= 200 && out.response().status <= 299;
}

void register_link_commands(cmd::Registry& registry, LinkEnv& env) {
    registry.add("link_begin_pairing",
                 [&env](const cmd::Args&) -> Result<Json> { return link_begin_pairing(env); });
    registry.add("link_pairing_status",
                 [&env](const cmd::Args&) -> Result<Json> { return link_pairing_status(env); });
    registry.add("link_cancel_pairing",
                 [&env](const cmd::Args&) -> Result<Json> { return link_cancel_pairing(env); });
    registry.add("link_state",
                 [&env](const cmd::Args&) -> Result<Json> { return link_state(env); });
    registry.add("link_relay_health",
                 [&env](const cmd::Args&) -> Result<Json> { return Json(link_relay_health(env)); });
}

}  // namespace vorlo::link
