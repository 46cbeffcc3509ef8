/*
 * Turns the reason a connection ended into either a growing wait or a final stop, with the attempt
 * counter as the only state kept.
 */
#include "ovald-desk-link/reconnect.h"

#include <algorithm>
#include <limits>

namespace ovald_desk_link {

ReconnectDecision Reconnect::on_disconnect(const Disconnect& reason) {
    using Kind = Disconnect::Kind;
    ReconnectDecision d{.reason = reason};
    switch (reason.kind) {
        case Kind::Retry: {
            // Attempts 0 to 5 wait 1, 2, 4, 8, 16 and 32 s; from 6 on, 64 is cut to 60. Capping
            // the exponent keeps the shift below the 64-bit width however long the retries go on.
            const uint64_t delay = uint64_t{1} << std::min<uint32_t>(attempt_, 6);
            d.delay_secs = std::min<uint64_t>(delay, 60);
            if (attempt_ < std::numeric_limits<uint32_t>::max()) ++attempt_;
            return d;
        }
        case Kind::Unauthorized:
            d.code = "linkUnauthorized";
            break;
        case Kind::DeskConflict:
            d.code = "linkDeskConflict";
            break;
        case Kind::VersionMismatch:
            d.code = "linkVersionMismatch";
            break;
        case Kind::PairingExpired:
            d.code = "pairingExpired";
            break;
    }
    d.stop = true;
    return d;
}

}  // namespace ovald_desk_link
