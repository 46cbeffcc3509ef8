/*
 * Runs the desk's side of one pairing: incoming text is checked and decoded, the command it holds
 * is carried out on the control object, and the result goes back in a signed envelope. handle_raw
 * drives the path, with apply choosing the control call and send stamping each reply with this
 * side's epoch and next sequence number. The pairing flags gate the entrance: once the link is
 * revoked, no frame gets past the first check.
 */
#include "ovald-desk-link/desk_link.h"

#include <cstdio>
#include <cstdlib>

namespace ovald_desk_link {

using ovald_link::Command;
using ovald_link::Envelope;
using ovald_link::LinkError;

DeskLink::DeskLink(std::unique_ptr<DeskControl> control, std::string desk_id,
                   ovald_link::PairingKey key, uint64_t epoch,
                   std::optional<uint64_t> pairing_deadline_ms)
    : pairing_deadline_ms_(pairing_deadline_ms),
      control_(std::move(control)),
      desk_id_(std::move(desk_id)),
      key_(std::move(key)),
      epoch_(epoch) {}

bool DeskLink::expired(uint64_t now_ms) {
    if (revoked_) return true;
    // The deadline binds only until the first command opens; at exactly the deadline the link
    // still lives. Setting the flag makes expiry stick, so a clock that later steps back can't
    // revive the link.
    if (!paired_ && pairing_deadline_ms_ && now_ms > *pairing_deadline_ms_) {
        revoked_ = true;
        return true;
    }
    return false;
}

Envelope DeskLink::send(uint64_t at_ms, const ovald_link::DeskMessage& message) {
    ++seq_;
    auto sealed = ovald_link::seal(key_, desk_id_, epoch_, seq_, at_ms, message);
    if (!sealed) {
        std::fprintf(stderr, "DeskMessage always serializes\n");
        std::abort();
    }
    return std::move(sealed).value();
}

ovald_link::LinkResult<std::vector<Envelope>> DeskLink::handle_raw(std::string_view text,
                                                                   uint64_t now_ms) {
    if (expired(now_ms)) return LinkError::of(LinkError::Kind::KeyRevoked);
    auto env = ovald_link::read_envelope(text);
    if (!env) return env.error();
    if (env->desk_id != desk_id_) return LinkError::of(LinkError::Kind::WrongDesk);
    // A successful open advances last_seen_ before the command runs, so the same envelope sent
    // again is refused as a replay even if the control call reported a failure.
    auto command = ovald_link::open<Command>(key_, last_seen_, now_ms, *env);
    if (!command) return command.error();
    paired_ = true;
    std::vector<Envelope> replies;
    replies.push_back(apply(*command, now_ms, env->seq));
    return replies;
}

Envelope DeskLink::apply(const Command& command, uint64_t now_ms, uint64_t for_seq) {
    using Kind = Command::Kind;
    if (command.cmd == Kind::Status)
        return send(now_ms, ovald_link::StatusReport{control_->status()});
    AckReply reply;
    bool applied = true;
    switch (command.cmd) {
        case Kind::StopOpening:
            reply = control_->stop_opening(command.bot);
            break;
        case Kind::CloseAll:
            reply = control_->close_all(command.bot);
            break;
        case Kind::Start:
        case Kind::Status:
            reply = control_->start(command.bot);
            applied = false;
            break;
    }
    // Taken while reply is still whole, as the Ack below moves it away.
    std::string detail = reply.english();
    return send(now_ms, ovald_link::Ack{.for_seq = for_seq,
                                        .applied = applied,
                                        .at_ms = now_ms,
                                        .detail = std::move(detail),
                                        .reply = std::move(reply)});
}

}  // namespace ovald_desk_link
