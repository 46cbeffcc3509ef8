#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/run.h"
#include "platform/build_info.h"
#include "platform/http.h"
#include "platform/numeric_locale.h"

int main(int argc, char** argv) {
    // Before any thread starts: the window shows the user's language, and
    // numbers read from venues, files and the page keep their decimal point.
    vorlo::use_locale_with_c_numbers();
    // Before anything (a library the shell loads among it) can start libcurl
    // with the plain allocator.
    vorlo::http::init_library();
    vorlo::RunOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", vorlo::build::kProductName, vorlo::build::kVersion);
            return 0;
        }
        if (std::strcmp(argv[i], "--test-shell") == 0) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "usage: vorlo-bot [--version] [--test-shell PORT]\n");
                return 2;
            }
            char* end = nullptr;
            const long port = std::strtol(argv[++i], &end, 10);
            if (!end || *end != '\0' || port < 0 || port > 65535) {
                std::fprintf(stderr, "--test-shell: not a port: %s\n", argv[i]);
                return 2;
            }
            options.test_shell_port = static_cast<uint16_t>(port);
        }
    }
    return vorlo::run(options);
}
