/*
 * Answers whether a newer release is offered and carries out its install through the callbacks in
 * Env. Both check and install turn away a testnet identity before they ask for the updater, and
 * both wrap the updater's messages in error codes for the page. The install runs strictly in
 * order, and each step starts only when the one before it succeeded. Once the hold on live entries
 * has been requested, each failure path lifts it again.
 */
#include "app/update/update.h"

namespace vorlo::app::update {

void to_json(Json& j, const AvailableUpdate& a) {
    j = Json::object();
    j["version"] = a.version;
    j["notes"] = a.notes ? Json(*a.notes) : Json(nullptr);
    j["dateMs"] = a.date_ms ? Json(*a.date_ms) : Json(nullptr);
}

void to_json(Json& j, const UpdateCheck& c) {
    j = Json::object();
    j["current"] = c.current;
    j["available"] = c.available ? Json(*c.available) : Json(nullptr);
    j["off"] = c.off;
}

void to_json(Json& j, const UpdateProgress& p) {
    j = Json::object();
    j["downloaded"] = p.downloaded;
    j["total"] = p.total ? Json(*p.total) : Json(nullptr);
}

bool off_for(std::string_view identifier) {
    return identifier.ends_with(".testnet");
}

namespace {

std::string_view trim(std::string_view s) {
    auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

Result<Updater*> get_updater(const Env& env) {
    if (!env.updater) return Err{err_code("updateCheckFailed", "no updater")};
    auto u = env.updater();
    if (!u) return Err{err_code("updateCheckFailed", u.error())};
    return *u;
}

}  // namespace

std::optional<std::string> install_refusal(std::string_view identifier,
                                           std::string_view confirmation) {
    // Blanks around the word are forgiven but its case is not: " UPDATE\n" passes, "update" does
    // not. The word is tested first, so a wrong word on a testnet identity reports the word.
    if (trim(confirmation) != kConfirmWord) return err_code("updateConfirmRequired", kConfirmWord);
    if (off_for(identifier)) return std::string("updateOffTestnet");
    return std::nullopt;
}

Result<UpdateCheck> check(const Env& env) {
    UpdateCheck out{.current = env.current_version, .available = std::nullopt, .off = false};
    if (off_for(env.identifier)) {
        out.off = true;
        return out;
    }
    VORLO_ASSIGN_OR_RETURN(Updater * updater, get_updater(env));
    auto release = updater->check();
    if (!release) return Err{err_code("updateCheckFailed", release.error())};
    // An empty optional means the feed has nothing newer; available then stays unset and reaches
    // the page as null.
    if (*release) out.available = (*release)->info;
    return out;
}

Status install(const Env& env, std::string_view confirmation) {
    if (auto refused = install_refusal(env.identifier, confirmation)) return Err{*refused};
    VORLO_ASSIGN_OR_RETURN(Updater * updater, get_updater(env));
    // The feed is asked again here, so the release installed is the current one, which may differ
    // from the one an earlier check showed.
    auto found = updater->check();
    if (!found) return Err{err_code("updateCheckFailed", found.error())};
    if (!*found) return Err{"updateNone"};
    const Release release = std::move(**found);

    // The backup comes before the download, so its failure leaves nothing fetched and no hold to
    // lift.
    if (auto backed = env.backup(env.current_version, release.info.version); !backed)
        return Err{err_code("updateBackupFailed", backed.error())};

    uint64_t downloaded = 0;
    auto package = updater->download(release, [&](uint64_t bytes, std::optional<uint64_t> total) {
        // The updater reports the size of each chunk, while the event carries the running sum:
        // chunks of 100 and 50 bytes emit 100, then 150.
        downloaded += bytes;
        if (!env.events) return;
        try {
            env.events->emit(kProgressEvent, Json(UpdateProgress{downloaded, total}));
        } catch (...) {
            // A lost progress event never stops the download.
        }
    });
    if (!package) return Err{err_code("updateInstallFailed", package.error())};

    // Waiting only after the download keeps live entries from being refused while the package is
    // still arriving. A wait that gives up has already set the closing flag, so it must be cleared
    // too.
    if (!env.wait_idle(kHoldLimitMs)) {
        env.clear_closing();
        return Err{"updateEntryInFlight"};
    }
    if (auto installed = updater->install(**package); !installed) {
        env.clear_closing();
        return Err{err_code("updateInstallFailed", installed.error())};
    }
    // Installed: its download folder goes now, since a restart that works
    // never comes back here.
    package->reset();
    auto restarted = updater->restart();
    if (!restarted) {
        // The new version is in place but this process goes on: trading
        // must not stay refused for ever.
        env.clear_closing();
        return Err{err_code("updateInstallFailed", "restart: " + restarted.error())};
    }
    return {};
}

}  // namespace vorlo::app::update
