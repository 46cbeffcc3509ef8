// The fake product web service as a process of its own, for the end-to-end
// tests: prints its base URL on the first line and serves until its standard
// input closes.
//   vorlo_fake_service [--account EMAIL:PASSWORD[:DISPLAY NAME]]...
#include <cstdio>
#include <iostream>
#include <string>

#include "fakes/fake_service.h"

int main(int argc, char** argv) {
    vorlo::fakes::FakeService service;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) != "--account") continue;
        std::string spec = argv[i + 1];
        vorlo::fakes::FakeAccount a;
        auto c1 = spec.find(':');
        if (c1 == std::string::npos) continue;
        a.email = spec.substr(0, c1);
        auto c2 = spec.find(':', c1 + 1);
        a.password = spec.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1);
        if (c2 != std::string::npos) a.display_name = spec.substr(c2 + 1);
        service.add_account(std::move(a));
    }
    std::printf("%s\n", service.base_url().c_str());
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
