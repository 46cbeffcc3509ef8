#include "membership/commands.h"

namespace vorlo::membership::commands {

Result<Json> membership_login(MembershipManager& m, std::string_view email, SecretString password) {
    VORLO_ASSIGN_OR_RETURN(auto view, m.login(email, std::move(password)));
    return Json(view);
}

Json membership_restore(MembershipManager& m) {
    return Json(m.restore());
}

Json membership_refresh(MembershipManager& m) {
    return Json(m.view());
}

Json membership_logout(MembershipManager& m) {
    m.logout();
    return Json(m.view());
}

Json membership_status(MembershipManager& m) {
    return Json(m.view());
}

void register_membership_commands(cmd::Registry& registry, MembershipManager& m) {
    registry.add("membership_login", [&m](const cmd::Args& args) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto email, args.req<std::string>("email"));
        VORLO_ASSIGN_OR_RETURN(auto password, args.req<std::string>("password"));
        return membership_login(m, email, SecretString::take(password));
    });
    registry.add("membership_restore",
                 [&m](const cmd::Args&) -> Result<Json> { return membership_restore(m); });
    registry.add("membership_refresh",
                 [&m](const cmd::Args&) -> Result<Json> { return membership_refresh(m); });
    registry.add("membership_logout",
                 [&m](const cmd::Args&) -> Result<Json> { return membership_logout(m); });
    registry.add("membership_status",
                 [&m](const cmd::Args&) -> Result<Json> { return membership_status(m); });
}

}  // namespace vorlo::membership::commands
