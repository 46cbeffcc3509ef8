#pragma once
// The product web service as the engine reaches it: the base URL and the
// signed-in user's tokens, through the membership session. Tests answer it
// over a local fake service.
#include <optional>
#include <string>
#include <string_view>

namespace vorlo::membership {
class MembershipManager;
}

namespace vorlo::bot::engine {

class ServiceSession {
  public:
    virtual ~ServiceSession() = default;
    virtual std::string base() const = 0;
    virtual std::optional<std::string> access_token() const = 0;
    // Refreshed first when it runs out within 120 s; none when signed out.
    virtual std::optional<std::string> fresh_access_token() = 0;
    // After a 401 with `used`: true when a new access token was obtained.
    virtual bool refresh_after_unauthorized(std::string_view used) = 0;
};

class MembershipSession final : public ServiceSession {
  public:
    explicit MembershipSession(membership::MembershipManager& m) : m_(m) {}
    std::string base() const override;
    std::optional<std::string> access_token() const override;
    std::optional<std::string> fresh_access_token() override;
    bool refresh_after_unauthorized(std::string_view used) override;

  private:
    membership::MembershipManager& m_;
};

}  // namespace vorlo::bot::engine
