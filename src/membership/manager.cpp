#include "membership/manager.h"

#include <limits>

namespace vorlo::membership {

namespace {

http::Transport& pick(http::Transport* given, std::unique_ptr<http::Client>& own,
                      std::chrono::milliseconds timeout) {
    if (given) return *given;
    own = std::make_unique<http::Client>(http::ClientOptions{.total_timeout = timeout});
    return *own;
}

}  // namespace

MembershipManager::MembershipManager(MembershipOptions opts)
    : opts_(std::move(opts)),
      http_(pick(opts_.transport, own_client_, opts_.timeout)),
      store_(opts_.secrets, opts_.service),
      base_(opts_.base) {}

std::string MembershipManager::base() const {
    return base_;
}

std::optional<std::string> MembershipManager::access_token() const {
    std::lock_guard g(mu_);
    if (!session_) return std::nullopt;
    return session_->access_token;
}

bool MembershipManager::has_session() const {
    std::lock_guard g(mu_);
    return session_.has_value();
}

std::optional<uint64_t> MembershipManager::sign_in_id() const {
    std::lock_guard g(mu_);
    if (!session_) return std::nullopt;
    return generation_;
}

std::optional<std::string> MembershipManager::account_id() const {
    std::lock_guard g(mu_);
    if (!session_) return std::nullopt;
    const auto& u = session_->user;
    return u.id.empty() ? u.email : u.id;
}

bool MembershipManager::wait_sign_in_change(std::optional<uint64_t> seen, std::stop_token stop,
                                            std::chrono::milliseconds limit) const {
    std::unique_lock g(mu_);
    const auto current = [&]() -> std::optional<uint64_t> {
        if (!session_) return std::nullopt;
        return generation_;
    };
    changed_.wait_for(g, stop, limit, [&] { return current() != seen; });
    return !stop.stop_requested();
}

model::MembershipView MembershipManager::view() const {
    std::lock_guard g(mu_);
    return view_locked();
}

model::MembershipView MembershipManager::view_locked() const {
    if (!session_) return model::MembershipView::signed_out();
    const auto& u = session_->user;
    model::MembershipView v;
    v.authenticated = true;
    v.email = u.email;
    if (!u.display_name.empty()) v.display_name = u.display_name;
    v.admin = u.role == "admin";
    return v;
}

std::optional<int64_t> MembershipManager::expiry_from(std::optional<uint64_t> expires_in) const {
    if (!expires_in) return std::nullopt;
    const int64_t now = opts_.clock.mono_ms();
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    // A lifetime too long to add counts as "not soon": the latest instant.
    if (*expires_in > static_cast<uint64_t>(kMax / 1000)) return kMax;
    const int64_t ms = static_cast<int64_t>(*expires_in) * 1000;
    if (now > kMax - ms) return kMax;
    return now + ms;
}

void MembershipManager::persist_if(const model::PersistedSession& entry,
                                   const std::function<bool()>& still_current) {
    std::lock_guard k(keychain_mu_);
    {
        std::lock_guard g(mu_);
        if (!still_current()) return;
    }
    store_.persist_session(entry);
}

void MembershipManager::clear_if_holds(std::string_view rejected) {
    std::lock_guard k(keychain_mu_);
    auto stored = store_.load_persisted_session();
    if (stored && stored->refresh_token == rejected) store_.clear_persisted_session();
}

Result<model::MembershipView> MembershipManager::login(std::string_view email,
                                                       SecretString password) {
    auto r = client::login(http_, base_, email, password);
    password.clear();
    if (!r) return Err{r.error()};
    auto& resp = r.value();
    auto persisted = model::PersistedSession::from_session(resp.refresh_token, resp.user);
    uint64_t mine = 0;
    {
        // The new generation and its session appear together: a restore that
        // sees the sign-in's generation also sees it signed in.
        std::lock_guard g(mu_);
        mine = ++generation_;
        session_ = Session{.access_token = std::move(resp.access_token),
                           .refresh_token = std::move(resp.refresh_token),
                           .user = std::move(resp.user),
                           .expiry_mono_ms = expiry_from(resp.expires_in)};
    }
    changed_.notify_all();
    persist_if(std::move(persisted), [&] { return generation_ == mine; });
    return view();
}

void MembershipManager::logout() {
    {
        std::lock_guard g(mu_);
        session_.reset();
        ++generation_;
    }
    changed_.notify_all();
    std::lock_guard k(keychain_mu_);
    store_.clear_persisted_session();
}

Result<std::string, client::RefreshError> MembershipManager::refresh_tokens(std::string_view used) {
    using R = Result<std::string, client::RefreshError>;
    std::lock_guard permit(refresh_permit_);
    {
        std::lock_guard g(mu_);
        if (!session_) return R::err(client::RefreshError::expired());
        // Someone else refreshed while this caller waited.
        if (session_->refresh_token != used) return session_->access_token;
    }
    std::string to_send(used);
    bool first_attempt = true;
    for (;;) {
        auto r = client::refresh(http_, base_, to_send);
        if (r.ok()) {
            auto& tokens = r.value();
            std::optional<model::PersistedSession> entry;
            {
                std::lock_guard g(mu_);
                if (session_ && session_->refresh_token == used) {
                    session_->access_token = tokens.access_token;
                    session_->refresh_token = tokens.refresh_token;
                    session_->expiry_mono_ms = expiry_from(tokens.expires_in);
                    entry =
                        model::PersistedSession::from_session(tokens.refresh_token, session_->user);
                }
            }
            // Signed out or signed in anew while the request ran: the new
            // tokens are dropped.
            if (!entry) return R::err(client::RefreshError::expired());
            persist_if(*entry,
                       [&] { return session_ && session_->refresh_token == entry->refresh_token; });
            return std::move(tokens.access_token);
        }
        if (!r.error().is_expired()) return R::err(r.error());
        if (first_attempt) {
            first_attempt = false;
            // The keychain may hold a newer token than this process (another
            // copy of the session refreshed it): try that one, once.
            auto stored = store_.load_persisted_session();
            if (stored && stored->refresh_token != to_send) {
                to_send = stored->refresh_token;
                continue;
            }
        }
        bool dropped = false;
        {
            std::lock_guard g(mu_);
            if (session_ && session_->refresh_token == used) {
                session_.reset();
                ++generation_;
                dropped = true;
            }
        }
        if (dropped) {
            changed_.notify_all();
            clear_if_holds(to_send);
        }
        return R::err(client::RefreshError::expired());
    }
}

std::optional<std::string> MembershipManager::fresh_access_token() {
    std::string access, refresh;
    bool expiring = false;
    {
        std::lock_guard g(mu_);
        if (!session_) return std::nullopt;
        const auto& exp = session_->expiry_mono_ms;
        expiring = exp && *exp <= opts_.clock.mono_ms() + kRefreshMarginMs;
        access = session_->access_token;
        refresh = session_->refresh_token;
    }
    if (!expiring) return access;
    auto r = refresh_tokens(refresh);
    if (r.ok()) return std::move(r.value());
    if (r.error().is_expired()) return std::nullopt;
    return access_token();
}

bool MembershipManager::refresh_after_unauthorized(std::string_view used) {
    std::string refresh;
    {
        std::lock_guard g(mu_);
        if (!session_) return false;
        if (session_->access_token != used) return true;
        refresh = session_->refresh_token;
    }
    return refresh_tokens(refresh).ok();
}

model::MembershipView MembershipManager::restore() {
    std::lock_guard permit(refresh_permit_);
    uint64_t started = 0;
    {
        std::lock_guard g(mu_);
        if (session_) return view_locked();
        started = generation_;
    }
    auto stored = store_.load_persisted_session();
    if (!stored) return view();
    auto r = client::refresh(http_, base_, stored->refresh_token);
    if (!r.ok()) {
        // Only the service's expiry verdict removes the entry; a passing
        // failure keeps it for the next try.
        if (r.error().is_expired()) clear_if_holds(stored->refresh_token);
        return view();
    }
    auto& tokens = r.value();
    // A sign-in or sign-out since the start wins over what is restored here.
    auto unchanged = [&] { return generation_ == started; };
    model::AuthUser user = stored->user();
    // The spent refresh token is replaced in the keychain at once.
    persist_if(model::PersistedSession::from_session(tokens.refresh_token, user), unchanged);
    if (auto who = client::me(http_, base_, tokens.access_token)) user = std::move(who).value();
    persist_if(model::PersistedSession::from_session(tokens.refresh_token, user), unchanged);
    std::lock_guard g(mu_);
    if (unchanged()) {
        session_ = Session{.access_token = std::move(tokens.access_token),
                           .refresh_token = std::move(tokens.refresh_token),
                           .user = std::move(user),
                           .expiry_mono_ms = expiry_from(tokens.expires_in)};
        changed_.notify_all();
    }
    return view_locked();
}

}  // namespace vorlo::membership
