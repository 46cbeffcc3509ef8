#include "platform/clock.h"

#include <openssl/rand.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace vorlo {

std::string Random::bytes(size_t n) {
    std::string out(n, '\0');
    fill(std::span<uint8_t>(reinterpret_cast<uint8_t*>(out.data()), n));
    return out;
}

int64_t SystemClock::now_ms() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t SystemClock::mono_ms() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SystemSleeper::sleep_ms(int64_t ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SystemRandom::fill(std::span<uint8_t> out) {
    if (out.empty()) return;
    // Without randomness no key or nonce is safe to make: stop rather than go on.
    if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) std::abort();
}

Clock& system_clock() {
    static SystemClock c;
    return c;
}
Sleeper& system_sleeper() {
    static SystemSleeper s;
    return s;
}
Random& system_random() {
    static SystemRandom r;
    return r;
}

}  // namespace vorlo
