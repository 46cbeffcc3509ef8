// A desktop's indicator host on the session bus, for the window's
// end-to-end test: serves until the bus goes away.
#include <cstdio>

#include "fakes/fake_tray_host.h"

int main() {
    vorlo::fakes::FakeTrayHost host("");
    if (!host.serving()) {
        std::fprintf(stderr, "fake tray host: no session bus or the name is taken\n");
        return 1;
    }
    host.wait_closed();
    return 0;
}
