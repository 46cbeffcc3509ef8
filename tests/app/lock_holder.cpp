// Helper process for the lock tests: takes the instance lock on the folder
// given as argument, says "held" (or the error code), then keeps the lock
// until its stdin closes.
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "app/instance_lock.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    auto fd = vorlo::app::instance::acquire(argv[1], std::chrono::milliseconds(0));
    std::printf("%s\n", fd.ok() ? "held" : fd.error().c_str());
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    return fd.ok() ? 0 : 3;
}
