#pragma once
// The process entry after argument parsing: builds the app, runs the shell
// (the GTK window, or the loopback test shell) and returns the exit code.
#include <cstdint>
#include <optional>

namespace vorlo {

struct RunOptions {
    // Serve the page on 127.0.0.1:PORT for browser tests instead of opening
    // the window (0: any free port).
    std::optional<uint16_t> test_shell_port;
};

int run(const RunOptions& options);

}  // namespace vorlo
