#include "tvlink/loop.h"

#include <algorithm>

namespace vorlo::tvlink::tasks {

namespace {

milliseconds poll_interval(LoopEnv& env) {
    return env.live_bot_running && env.live_bot_running() ? env.timings.poll_live
                                                          : env.timings.poll;
}

// A frame read after a batch that dates the service's clock more than this
// behind the estimate opens the stream anew: the new stream's first frame
// tells the service's clock as it is now, so one set back is taken.
constexpr uint64_t kResyncMs = 60'000;

// The service's clock from an answer. A fresh one (a poll page, a stream's
// frames before it handled any) is taken as it is. A frame read after a
// batch was handled may have waited in the socket all that while, so it
// never sets the estimate back: alerts queued behind a slow one keep their
// age.
void note_server_clock(Inner& in, std::optional<uint64_t> now, const Clock& clock, bool fresh) {
    if (!now) return;
    const int64_t mono = clock.mono_ms();
    uint64_t at = *now;
    if (!fresh && in.server_clock) at = std::max(at, in.server_clock->now(mono));
    in.server_clock = ServerClock{at, mono};
}

// The events of one read, in order, while the sign-in they were read under
// holds and the link is on: after a sign-out, under another account or once
// switched off, the rest are left in the feed for the next read. False when
// it no longer held.
bool handle_all(LoopEnv& env, const std::vector<api::Event>& events,
                std::optional<uint64_t> read_as) {
    for (const auto& e : events) {
        if (env.session.sign_in_id() != read_as || !active(env.tv)) return false;
        env.handle(e);
    }
    return true;
}

// Kept before any event is handled, so a restart never reads the feed as
// new again; a failed save is the link's last error, the start stays in
// memory for this run.
void save_link_start(LoopEnv& env) {
    auto st = tasks::save(env.tv, env.store, env.data_dir);
    if (!st) env.tv.with([&](Inner& in) { in.last_error = st.error(); });
}

// The signed-in account's cursor and link start become the ones in use
// (under the gate: no event is handled meanwhile), kept at once when they
// changed. False when the sign-in `read_as` no longer holds.
bool use_signed_in_account(LoopEnv& env, std::optional<uint64_t> read_as) {
    const auto account = env.session.account();
    if (!account || env.session.sign_in_id() != read_as) return false;
    if (env.tv.with([&](Inner& in) { return in.stored.use_account(*account); }))
        save_link_start(env);
    return true;
}

// A link switched on before it kept where it began (by an earlier version,
// or by another account) begins at this first read: what the feed holds now
// is taken as its past. None once begun; the read's code when the head
// could not be read.
std::optional<std::string> begin_link_here(LoopEnv& env, std::optional<uint64_t> read_as) {
    if (!env.tv.with([](Inner& in) { return in.stored.first_read(); })) return std::nullopt;
    auto head = env.tv.api.head(env.session);
    if (!head) return head.error().code();
    if (env.session.sign_in_id() != read_as) return "tvSignedOut";
    const bool begun = env.tv.with([&](Inner& in) {
        if (!in.stored.first_read()) return false;
        in.stored.begin_link(*head);
        return true;
    });
    if (begun) save_link_start(env);
    return std::nullopt;
}

}  // namespace

bool active(TvManager& tv) {
    return tv.with([](Inner& in) { return in.stored.receive || in.stored.execute; });
}

Status save(TvManager& tv, store::StoreManager& store, const DataDir& dir) {
    if (!dir.path()) return Err{"appDataDirUnavailable"};
    std::lock_guard saving(tv.save_lock());
    Stored copy = tv.stored_copy();
    return save_stored(store, dir, copy);
}

milliseconds pass(LoopEnv& env) {
    std::lock_guard gate(env.tv.gate());
    if (!active(env.tv)) return env.timings.idle;
    const auto read_as = env.session.sign_in_id();
    auto failed = [&](const std::string& code) {
        if (code == "tvSignedOut") return env.timings.idle;
        env.tv.with([&](Inner& in) { in.last_error = code; });
        return env.timings.poll_error;
    };
    if (!use_signed_in_account(env, read_as)) return env.timings.idle;
    if (auto code = begin_link_here(env, read_as)) return failed(*code);
    const auto cursor = env.tv.with([](Inner& in) { return in.stored.read_after(); });
    auto page = env.tv.api.events(env.session, cursor);
    if (!page) return failed(page.error().code());
    env.tv.with([&](Inner& in) {
        in.last_error.reset();
        in.last_poll_at = wall_ms(env.clock);
        if (!in.transport) in.transport = "poll";
        note_server_clock(in, page->now, env.clock, true);
    });
    if (!handle_all(env, page->events, read_as)) return env.timings.idle;
    if (page->events.size() >= api::kPageLimit) return env.timings.full_page;
    return poll_interval(env);
}

sse::End stream_session(LoopEnv& env, std::stop_token stop) {
    const std::string base = env.session.base();
    // The stream is read under this sign-in only: a sign-out (or another
    // account's sign-in) ends it at once, and what it still brings is left
    // in the feed.
    const auto read_as = env.session.sign_in_id();
    if (!read_as) return sse::End::failed("tvSignedOut");
    const auto same_sign_in = [&] { return env.session.sign_in_id() == read_as; };
    {
        std::lock_guard gate(env.tv.gate());
        if (!use_signed_in_account(env, read_as)) return sse::End::failed("tvSignedOut");
    }
    if (auto code = begin_link_here(env, read_as)) return sse::End::failed(*code);
    const auto cursor = env.tv.with([](Inner& in) { return in.stored.read_after(); });
    sse::Decoder decoder;
    std::optional<std::string> failure;
    // No batch handled yet: what the stream brings is read as it comes.
    bool fresh = true;
    // A frame put the service's clock far behind the estimate: read anew.
    bool resync = false;
    // Takes the frame's clock; false when the stream must be read anew.
    const auto take_clock = [&](Inner& in, std::optional<uint64_t> now) {
        if (!fresh && now && in.server_clock &&
            in.server_clock->now(env.clock.mono_ms()) > *now + kResyncMs) {
            resync = true;
            return false;
        }
        note_server_clock(in, now, env.clock, fresh);
        return true;
    };

    api::StreamOpen open;
    open.silence = env.timings.silence;
    // Switched off, nothing more is read: the stream closes at once.
    open.cancelled = [&] { return stop.stop_requested() || !same_sign_in() || !active(env.tv); };
    // An accepted stream is the link online, before the service has any
    // alert to send: otherwise a quiet stream would read offline until the
    // first alert, or until it fell silent and polling took over.
    open.on_open = [&] {
        env.tv.with([](Inner& in) {
            in.transport = "stream";
            in.last_error.reset();
            in.stream_error.reset();
        });
    };
    open.on_chunk = [&](std::string_view chunk) {
        if (!same_sign_in() || !active(env.tv)) return false;
        auto frames = decoder.push(chunk);
        if (!frames) {
            failure = frames.error();
            return false;
        }
        for (const auto& f : *frames) {
            auto it = sse::item(f);
            if (!it) {
                // Skipping a page would let later ones move the cursor past
                // its events; reconnecting resumes after the last handled.
                failure = it.error();
                return false;
            }
            if (auto* ping = std::get_if<sse::Ping>(&*it)) {
                if (!env.tv.with([&](Inner& in) { return take_clock(in, ping->now); }))
                    return false;
                continue;
            }
            auto* events = std::get_if<sse::Events>(&*it);
            if (!events) continue;
            const bool taken = env.tv.with([&](Inner& in) {
                in.transport = "stream";
                in.last_error.reset();
                in.stream_error.reset();
                in.last_poll_at = wall_ms(env.clock);
                return take_clock(in, events->page.now);
            });
            if (!taken) return false;
            if (events->page.events.empty()) continue;
            fresh = false;
            {
                std::lock_guard gate(env.tv.gate());
                if (!handle_all(env, events->page.events, read_as)) return false;
            }
            if (!active(env.tv)) return false;
        }
        return true;
    };

    auto end = api::with_session<api::Api::StreamEnd>(env.session, [&](const SecretString& token) {
        return env.tv.api.stream(base, token, cursor, open);
    });
    if (!same_sign_in()) return sse::End::failed("tvSignedOut");
    if (failure) return sse::End::failed(*failure);
    if (resync) return sse::End::closed();
    if (!end) return sse::End::failed(end.error().code());
    switch (*end) {
        case api::Api::StreamEnd::Idle:
            return sse::End::idle();
        case api::Api::StreamEnd::Stopped:  // the link became inactive, or the app stops
        case api::Api::StreamEnd::Closed:
            return sse::End::closed();
    }
    return sse::End::closed();
}

milliseconds alert_step(LoopEnv& env, AlertLoop& state, std::stop_token stop) {
    const auto& t = env.timings;
    if (!active(env.tv)) {
        env.tv.with([](Inner& in) { in.transport = nullptr; });
        return t.idle;
    }
    if (state.poll_until_mono && *state.poll_until_mono > env.clock.mono_ms()) {
        return std::min(pass(env), poll_interval(env));
    }
    sse::End end = stream_session(env, stop);
    if (end.kind == sse::End::Kind::Failed && end.code == "tvSignedOut") {
        env.tv.with([](Inner& in) { in.transport = nullptr; });
        return t.idle;
    }
    env.tv.with([&](Inner& in) {
        in.transport = nullptr;
        if (end.kind == sse::End::Kind::Closed) return;
        const std::string code = end.kind == sse::End::Kind::Idle ? "tvStreamIdle" : end.code;
        in.last_error = code;
        in.stream_error = code;
    });
    if (end.kind == sse::End::Kind::Closed) {
        state.failures = 0;
        return milliseconds(0);
    }
    ++state.failures;
    if (end.code == "tvRateLimited" || state.failures >= 2) {
        state.poll_until_mono = env.clock.mono_ms() + t.poll_period.count();
        state.failures = 0;
        return milliseconds(0);
    }
    return t.stream_retry;
}

void run_alert_loop(LoopEnv& env, std::stop_token stop) {
    AlertLoop state;
    while (!stop.stop_requested()) {
        // Taken before the step looks: a session restored or signed in
        // while the step ran or waits ends the wait at once.
        const auto seen = env.session.sign_in_id();
        const milliseconds wait = alert_step(env, state, stop);
        if (wait.count() > 0 && !env.session.wait_change(seen, stop, wait)) return;
    }
}

Runtime::Thread spawn_alert_loop(Runtime& runtime, LoopEnv& env) {
    return runtime.thread("tv-alerts", [&env](std::stop_token st) { run_alert_loop(env, st); });
}

}  // namespace vorlo::tvlink::tasks
