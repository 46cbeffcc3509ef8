#pragma once
// The application's end of one pairing: the key, this side's epoch and
// sequence counter, the replay guard of what the desk sent, and the pairing
// flags. Shared between the session and the pairing commands; every use
// holds `mu`, including the whole execution of a desk command, so commands
// run one at a time.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ovald-link/envelope.h"
#include "ovald-link/messages.h"

namespace ovald_desk_link {

using ovald_link::AckReply;
using ovald_link::BotSelector;
using ovald_link::DeskStatus;

// What the desk's commands act on.
class DeskControl {
  public:
    virtual ~DeskControl() = default;
    virtual DeskStatus status() = 0;
    // May wait for locks and exchange calls.
    virtual AckReply stop_opening(BotSelector bot) = 0;
    virtual AckReply close_all(BotSelector bot) = 0;
    virtual AckReply start(BotSelector bot) = 0;
};

// An unpaired link lives this long after its pairing began.
inline constexpr uint64_t kPairingWindowMs = 120'000;

class DeskLink {
  public:
    DeskLink(std::unique_ptr<DeskControl> control, std::string desk_id, ovald_link::PairingKey key,
             uint64_t epoch, std::optional<uint64_t> pairing_deadline_ms);

    std::mutex mu;

    // Revoked, or still unpaired past the deadline (which revokes it).
    bool expired(uint64_t now_ms);
    void revoke() { revoked_ = true; }

    // The next envelope of this side: seq is raised first, so an epoch's
    // first envelope carries 1.
    ovald_link::Envelope send(uint64_t at_ms, const ovald_link::DeskMessage& message);
    // One incoming text frame: checked, opened, applied; the reply envelopes.
    ovald_link::LinkResult<std::vector<ovald_link::Envelope>> handle_raw(std::string_view text,
                                                                         uint64_t now_ms);
    ovald_link::Envelope apply(const ovald_link::Command& command, uint64_t now_ms,
                               uint64_t for_seq);

    const std::string& desk_id() const { return desk_id_; }
    uint64_t epoch() const { return epoch_; }
    uint64_t seq() const { return seq_; }
    bool paired() const { return paired_; }
    bool revoked() const { return revoked_; }
    const ovald_link::LastSeen& last_seen() const { return last_seen_; }
    uint64_t last_heartbeat_ms() const { return last_heartbeat_ms_; }
    void set_last_heartbeat_ms(uint64_t at) { last_heartbeat_ms_ = at; }

  private:
    ovald_link::LastSeen last_seen_;
    std::optional<uint64_t> pairing_deadline_ms_;
    std::unique_ptr<DeskControl> control_;
    std::string desk_id_;
    ovald_link::PairingKey key_;
    uint64_t epoch_;
    uint64_t seq_ = 0;
    uint64_t last_heartbeat_ms_ = 0;
    bool paired_ = false;
    bool revoked_ = false;
};

using SharedLink = std::shared_ptr<DeskLink>;

}  // namespace ovald_desk_link
