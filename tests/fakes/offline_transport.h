#pragma once
// An HTTP transport that reaches nobody: every request fails as unreachable
// and is counted. For wiring tests that must never touch the network.
#include <atomic>

#include "platform/http.h"

namespace vorlo::fakes {

class OfflineTransport final : public http::Transport {
  public:
    http::Outcome send(const http::Request&) override {
        ++sent_;
        return http::Error{http::Failure::Unreachable, "offline"};
    }
    size_t sent() const { return sent_.load(); }

  private:
    std::atomic<size_t> sent_{0};
};

}  // namespace vorlo::fakes
