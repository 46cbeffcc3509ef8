#include "bot/engine/service.h"

#include "membership/manager.h"

namespace vorlo::bot::engine {

std::string MembershipSession::base() const {
    return m_.base();
}
std::optional<std::string> MembershipSession::access_token() const {
    return m_.access_token();
}
std::optional<std::string> MembershipSession::fresh_access_token() {
    return m_.fresh_access_token();
}
bool MembershipSession::refresh_after_unauthorized(std::string_view used) {
    return m_.refresh_after_unauthorized(used);
}

}  // namespace vorlo::bot::engine
