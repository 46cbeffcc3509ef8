#pragma once
// The page's account commands: sign in, restore, refresh, sign out, status.
#include "membership/manager.h"
#include "platform/command/registry.h"
#include "platform/json.h"
#include "platform/result.h"

namespace vorlo::membership::commands {

Result<Json> membership_login(MembershipManager& m, std::string_view email, SecretString password);
Json membership_restore(MembershipManager& m);
Json membership_refresh(MembershipManager& m);
Json membership_logout(MembershipManager& m);
Json membership_status(MembershipManager& m);

// `membership` must outlive the registry.
void register_membership_commands(cmd::Registry& registry, MembershipManager& membership);

}  // namespace vorlo::membership::commands
