#pragma once
// Why one relay connection ended, and the back-off that decides what the
// session does next.
#include <cstdint>
#include <string>

namespace ovald_desk_link {

struct Disconnect {
    enum class Kind : uint8_t {
        Retry,
        Unauthorized,
        DeskConflict,
        VersionMismatch,
        PairingExpired
    };
    Kind kind = Kind::Retry;
    std::string text;  // Retry: the failure's text, for diagnostics only

    static Disconnect retry(std::string t) { return Disconnect{Kind::Retry, std::move(t)}; }
    static Disconnect of(Kind k) { return Disconnect{k, {}}; }
};

struct ReconnectDecision {
    bool stop = false;
    uint64_t delay_secs = 0;  // Wait
    std::string code;         // Stop: the fatal code
    Disconnect reason;
};

class Reconnect {
  public:
    // Retry waits 1, 2, 4, ... capped at 60 s and counts the attempt; every
    // other reason stops with its code and leaves the counter.
    ReconnectDecision on_disconnect(const Disconnect& reason);
    // After a clean end only.
    void reset() { attempt_ = 0; }
    uint32_t attempt() const { return attempt_; }

  private:
    uint32_t attempt_ = 0;
};

}  // namespace ovald_desk_link
