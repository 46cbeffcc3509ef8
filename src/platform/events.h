#pragma once
// Events from the back end to the page ("vault:auto-locked", "pine:result").
// The window and the loopback shell implement it; tests record.
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json.h"

namespace vorlo {

class EventSink {
  public:
    virtual ~EventSink() = default;
    virtual void emit(std::string_view event, const Json& payload) = 0;
};

// Keeps every event; for tests and for start-up before a window exists.
class RecordingEvents final : public EventSink {
  public:
    void emit(std::string_view event, const Json& payload) override {
        std::lock_guard lk(mu_);
        events_.emplace_back(std::string(event), payload);
    }
    std::vector<std::pair<std::string, Json>> events() const {
        std::lock_guard lk(mu_);
        return events_;
    }

  private:
    mutable std::mutex mu_;
    std::vector<std::pair<std::string, Json>> events_;
};

}  // namespace vorlo
