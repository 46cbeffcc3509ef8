#pragma once
// Hands a URL, a "mailto:" address or a folder to the system's default
// handler (browser, mail client, file manager). The target always travels as
// one argument of the handler's argument vector, never through a shell.
#include <string>
#include <string_view>

#include "platform/result.h"

namespace vorlo {

class Opener {
  public:
    virtual ~Opener() = default;
    // The platform's own message when the handler could not be started.
    virtual Status open(std::string_view target) = 0;
};

// `xdg-open TARGET`, spawned without waiting for it; the child is reaped by
// an intermediate process, so nothing lingers when the handler runs long.
class SystemOpener final : public Opener {
  public:
    Status open(std::string_view target) override;
};

// Writes "open: TARGET" as one line to standard error and starts nothing:
// the loopback test shell must never launch programs on the test machine.
class LogOpener final : public Opener {
  public:
    Status open(std::string_view target) override;
};

// Opens nothing and says so; for a state built without an opener.
class NoOpener final : public Opener {
  public:
    Status open(std::string_view target) override;
};

}  // namespace vorlo
