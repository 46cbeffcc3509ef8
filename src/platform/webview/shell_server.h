#pragma once
// The test shell's HTTP server: httplib's routes and answers, one request
// per connection, over a fixed set of workers, with a bound on how long any
// client can hold one. A connection waits for its request head without a
// worker (one thread watches them all), and so does the body it announces;
// once both are whole, a worker serves it, and the client then has a fixed
// time in all to take the answer. A body that cannot be read that way (one
// longer than the cap, one of no length or of one that cannot be read) is
// refused on its head by the same thread. So clients that send slowly, or
// read slowly, never keep a call with the token waiting for a worker.
#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <memory>

#include "platform/runtime.h"

namespace vorlo::webview {

class ShellServer final : public httplib::Server {
  public:
    // How long a connection may take to send its request head.
    static constexpr auto kHeadLimit = std::chrono::seconds(2);
    // How long, in all, a worker waits on its client, for room to write the
    // answer. Time the call itself takes is not counted.
    static constexpr auto kClientWaitLimit = std::chrono::seconds(1);
    // A request head longer than this is refused.
    static constexpr size_t kMaxHead = 16 * 1024;
    // A body is read with its head, before a worker takes the request, and
    // the head limit covers both; a longer one is refused on its head (413),
    // and so is one whose length is not given as a number (411, 400).
    static constexpr size_t kMaxBody = size_t{8} << 20;

    // The workers are threads of `runtime`.
    ShellServer(Runtime& runtime, size_t workers);
    ~ShellServer() override;
    ShellServer(const ShellServer&) = delete;
    ShellServer& operator=(const ShellServer&) = delete;

    // After binding: lets the kernel queue as many connections as it allows,
    // so a burst of clients is not made to retry its connects.
    void widen_backlog();
    // Closes the connections still waiting for their head; call after stop().
    void close_waiting();

    // Inner parts: a connection, and what the server shares with its queue.
    struct Conn;
    struct Shared;

  private:
    class Waiting;
    bool process_and_close_socket(socket_t sock) override;
    void serve(Conn& c);

    std::shared_ptr<Shared> shared_;
    std::unique_ptr<Waiting> waiting_;
};

}  // namespace vorlo::webview
