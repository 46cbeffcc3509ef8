/*
 * Fills two sources with lambdas that ask the referenced session anew on each call.
 */
#include "app/services/sources.h"

#include "membership/manager.h"

namespace vorlo::app {

void bind_session(ServiceSources& sources, const membership::MembershipManager& session) {
    sources.service_base = [&session] { return session.base(); };
    sources.access_token = [&session]() -> std::optional<SecretString> {
        auto token = session.access_token();
        if (!token) return std::nullopt;
        SecretString out(*token);
        // Clears the plain string left here once its text is in `out`.
        wipe_std_string(*token);
        return out;
    };
}

}  // namespace vorlo::app
