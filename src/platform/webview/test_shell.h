#pragma once
// The loopback test shell: the same page and the same invoke/listen as the
// window, over HTTP on 127.0.0.1 for a browser driven by tests. Off unless
// asked for; every call needs the per-run token.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/runtime.h"
#include "platform/webview/assets.h"
#include "platform/webview/shell.h"

namespace vorlo::webview {

class TestShell final : public Shell {
  public:
    // Above the largest message the page sends: a bot configuration carrying
    // a Pine script of 500,000 characters. Larger bodies are refused unread,
    // and so are bodies of no length given (chunked ones).
    static constexpr size_t kMaxBody = size_t{8} << 20;
    // The server's workers: each takes one whole request at a time.
    static constexpr size_t kWorkers = 64;
    // Each event stream holds one server worker for its whole life; more
    // streams than this are refused (503) so that calls always find one.
    static constexpr size_t kMaxEventStreams = 16;

    // port 0 picks a free port.
    // The server's workers are threads of `runtime`, which must outlive the shell.
    TestShell(const Assets& assets, uint16_t port, Runtime& runtime,
              Random& random = system_random());
    ~TestShell() override;

    int run(ShellHooks hooks) override;
    Status install_tray(const TrayConfig& config) override;
    void activate() override;

    bool has_main_window() const override;
    void show_main() override;
    void hide_main() override;
    void exit(int code) override;
    void set_tray_labels(std::string open, std::string quit) override;
    void emit(std::string_view event, const Json& payload) override;

    const std::string& token() const { return token_; }
    // The port asked for; for port 0, the free port run() bound (0 until
    // then).
    uint16_t port() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    Runtime& runtime_;
    std::string token_;
};

}  // namespace vorlo::webview
