#pragma once
// An opener that records every target instead of starting a program, and
// fails with a given message when told to.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/opener.h"

namespace vorlo::fakes {

class FakeOpener final : public Opener {
  public:
    Status open(std::string_view target) override {
        std::lock_guard g(mu_);
        opened_.emplace_back(target);
        if (failure_) return Err{*failure_};
        return {};
    }
    void fail_with(std::string message) {
        std::lock_guard g(mu_);
        failure_ = std::move(message);
    }
    std::vector<std::string> opened() const {
        std::lock_guard g(mu_);
        return opened_;
    }

  private:
    mutable std::mutex mu_;
    std::vector<std::string> opened_;
    std::optional<std::string> failure_;
};

}  // namespace vorlo::fakes
