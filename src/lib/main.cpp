#include <cstdio>
#include <cstring>

#include "lib/version.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", vorlo::kProductName, vorlo::kVersion);
            return 0;
        }
    }
    std::fprintf(stderr, "%s %s: the desktop shell is not available in this build\n", vorlo::kProductName,
                 vorlo::kVersion);
    return 1;
}
