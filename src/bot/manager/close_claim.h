#pragma once
// The positions whose close is under way: every closer claims a position
// first and leaves it alone when another closer holds it. A claim lives until
// it is released; ClaimGuard releases it on every path out of the close,
// errors and exceptions included, so no position is left that nothing may
// close again.
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "bot/model/enums.h"

namespace vorlo::bot {

class CloseClaims {
  public:
    // True when the pair was not claimed yet (and now is).
    bool claim(const std::string& signal_id, model::BotKind kind);
    void release(const std::string& signal_id, model::BotKind kind);
    bool claimed(const std::string& signal_id, model::BotKind kind) const;

  private:
    mutable std::mutex mu_;  // "bot mutex"
    std::set<std::pair<std::string, model::BotKind>> claims_;
};

// Owns one claim and releases it when it goes out of scope.
class ClaimGuard {
  public:
    ClaimGuard() = default;
    ClaimGuard(CloseClaims& claims, std::string signal_id, model::BotKind kind)
        : claims_(&claims), signal_id_(std::move(signal_id)), kind_(kind) {}
    ClaimGuard(ClaimGuard&& o) noexcept
        : claims_(std::exchange(o.claims_, nullptr)),
          signal_id_(std::move(o.signal_id_)),
          kind_(o.kind_) {}
    ClaimGuard& operator=(ClaimGuard&& o) noexcept {
        if (this != &o) {
            release();
            claims_ = std::exchange(o.claims_, nullptr);
            signal_id_ = std::move(o.signal_id_);
            kind_ = o.kind_;
        }
        return *this;
    }
    ClaimGuard(const ClaimGuard&) = delete;
    ClaimGuard& operator=(const ClaimGuard&) = delete;
    ~ClaimGuard() { release(); }

    explicit operator bool() const { return claims_ != nullptr; }
    void release() {
        if (claims_) std::exchange(claims_, nullptr)->release(signal_id_, kind_);
    }

  private:
    CloseClaims* claims_ = nullptr;
    std::string signal_id_;
    model::BotKind kind_;
};

}  // namespace vorlo::bot
