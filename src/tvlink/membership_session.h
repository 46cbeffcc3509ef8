#pragma once
// The link's token source over the membership session.
#include <optional>
#include <string>

#include "membership/manager.h"
#include "platform/secret_string.h"
#include "tvlink/api.h"

namespace vorlo::tvlink {

class MembershipSession final : public api::Session {
  public:
    explicit MembershipSession(membership::MembershipManager& m) : m_(m) {}
    std::string base() const override { return m_.base(); }
    std::optional<SecretString> fresh_access_token() override {
        auto t = m_.fresh_access_token();
        if (!t) return std::nullopt;
        return SecretString::take(*t);
    }
    bool renew(const SecretString& stale) override {
        return m_.refresh_after_unauthorized(stale.view());
    }
    std::optional<uint64_t> sign_in_id() const override { return m_.sign_in_id(); }
    std::optional<std::string> account() const override { return m_.account_id(); }
    bool wait_change(std::optional<uint64_t> seen, std::stop_token stop,
                     std::chrono::milliseconds limit) override {
        return m_.wait_sign_in_change(seen, std::move(stop), limit);
    }

  private:
    membership::MembershipManager& m_;
};

}  // namespace vorlo::tvlink
