#pragma once
// The desk-link relay on 127.0.0.1 (ephemeral port), a Beast WebSocket
// server: it takes the app's upgrade at "/link/desk", records its headers,
// and then plays the paired desk on that connection: frames from the app are
// queued for the test, frames from the test go to the app. It can refuse the
// upgrade with an HTTP status, hold a connection without ever answering the
// upgrade, go silent after the upgrade (no reads, so no pongs either), drop
// the connection without a close frame, or end the stream cleanly.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vorlo::fakes {

class FakeRelay {
  public:
    enum class Mode { Accept, Refuse, Stall, Silent };

    FakeRelay();
    ~FakeRelay();
    FakeRelay(const FakeRelay&) = delete;
    FakeRelay& operator=(const FakeRelay&) = delete;

    // "ws://127.0.0.1:{port}"
    std::string base_url() const;
    // For the next connections. Refuse answers `status`.
    void set_mode(Mode mode, int status = 0);

    struct Upgrade {
        std::string target;
        std::string authorization;
        std::string desk;
    };
    std::vector<Upgrade> upgrades() const;
    size_t tcp_connections() const;
    // Until `n` upgrades were accepted (or TCP connections were taken).
    bool wait_upgrades(size_t n, std::chrono::milliseconds limit) const;
    bool wait_connections(size_t n, std::chrono::milliseconds limit) const;
    // Until the current accepted connection has ended (app closed or dropped).
    bool wait_closed(std::chrono::milliseconds limit) const;

    // The next frame the app sent on any accepted connection.
    std::optional<std::string> next_frame(std::chrono::milliseconds limit);
    // A text frame to the app on the current connection.
    void send(std::string text);
    void drop();
    void end_stream();

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vorlo::fakes
