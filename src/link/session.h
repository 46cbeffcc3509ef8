#pragma once
// The relay session of one pairing: one outgoing websocket to the relay,
// reconnected with back-off, over which the paired desk's signed commands
// come in and their replies and a heartbeat about every 30 s go out.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "ovald-desk-link/desk_link.h"
#include "ovald-desk-link/reconnect.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "platform/ws/ws.h"

namespace vorlo::link {

using ovald_desk_link::Disconnect;
using ovald_desk_link::SharedLink;

struct LinkState {
    enum class Kind : uint8_t { Unpaired, Connecting, Connected, Retrying, Stopped };
    Kind kind = Kind::Unpaired;
    uint64_t in_secs = 0;  // Retrying
    std::string message;   // Stopped: the fatal code
    bool operator==(const LinkState&) const = default;
};
// The page's LinkStateView.
void to_json(Json& j, const LinkState& v);

// The connection state the page reads, shared by the link runtime and the
// session. A session whose stop was requested writes nothing further.
class LinkStateCell {
  public:
    LinkState get() const;
    void set(LinkState s);
    void set_unless_stopped(const std::stop_token& st, LinkState s);
    // Sees every value written, under the cell's lock, so a state that lasts
    // only a moment is not missed (tests record the sequence with it).
    void on_set(std::function<void(const LinkState&)> observer);

  private:
    mutable std::mutex mu_;
    LinkState value_;
    std::function<void(const LinkState&)> observer_;
};
using SharedLinkState = std::shared_ptr<LinkStateCell>;

struct SessionEnv {
    // The signed-in account's token (refreshed first when it expires soon).
    std::function<std::optional<std::string>()> fresh_token;
    // After a refusal with that token: true when a newer one is available.
    std::function<bool(std::string_view refused)> refresh_after_unauthorized;
    // Marks the pending pairing used (after every accepted frame).
    std::function<void()> spend_pairing;
    const Clock* clock = &system_clock();
    ws::Options ws;
    // One second of the back-off and the expiry tick; the heartbeat tick and
    // the least gap between two heartbeats. Tests shorten them.
    std::chrono::milliseconds second{1'000};
    std::chrono::milliseconds heartbeat_tick{30'000};
    uint64_t heartbeat_gap_ms = 30'000;
    // A rejected envelope's line (empty: standard error).
    std::function<void(const std::string&)> diag;
};

// How a websocket failure ends a connection.
Disconnect classify(const ws::Error& error);

struct Outcome {
    bool clean = false;  // the relay ended the stream
    Disconnect reason;
};

// One connection, from the upgrade request to its end.
Outcome connect_once(const SessionEnv& env, const std::string& relay_url,
                     const std::string& desk_id, const std::string& token, const SharedLink& link,
                     const SharedLinkState& state, std::stop_token stop);

// The session task: connects, reconnects with back-off and records the
// state, until a fatal reason or a stop.
void run(const SessionEnv& env, const std::string& relay_url, const std::string& desk_id,
         const SharedLink& link, const SharedLinkState& state, std::stop_token stop);

}  // namespace vorlo::link
