#include "bot/manager/close_claim.h"

namespace vorlo::bot {

bool CloseClaims::claim(const std::string& signal_id, model::BotKind kind) {
    std::lock_guard lock(mu_);
    return claims_.emplace(signal_id, kind).second;
}

void CloseClaims::release(const std::string& signal_id, model::BotKind kind) {
    std::lock_guard lock(mu_);
    claims_.erase({signal_id, kind});
}

bool CloseClaims::claimed(const std::string& signal_id, model::BotKind kind) const {
    std::lock_guard lock(mu_);
    return claims_.count({signal_id, kind}) > 0;
}

}  // namespace vorlo::bot
