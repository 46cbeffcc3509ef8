#pragma once
// Time and randomness behind small interfaces, so every timing rule can be
// driven by a fake in tests.
#include <cstdint>
#include <span>
#include <string>

namespace vorlo {

class Clock {
  public:
    virtual ~Clock() = default;
    // Wall time, milliseconds since the Unix epoch.
    virtual int64_t now_ms() const = 0;
    // Monotonic milliseconds from an arbitrary origin.
    virtual int64_t mono_ms() const = 0;
};

class Sleeper {
  public:
    virtual ~Sleeper() = default;
    virtual void sleep_ms(int64_t ms) = 0;
};

class Random {
  public:
    virtual ~Random() = default;
    virtual void fill(std::span<uint8_t> out) = 0;
    std::string bytes(size_t n);
};

class SystemClock final : public Clock {
  public:
    int64_t now_ms() const override;
    int64_t mono_ms() const override;
};

class SystemSleeper final : public Sleeper {
  public:
    void sleep_ms(int64_t ms) override;
};

// Cryptographically secure (OpenSSL's generator).
class SystemRandom final : public Random {
  public:
    void fill(std::span<uint8_t> out) override;
};

// Wall time as unsigned Unix milliseconds; 0 for a clock before the epoch.
inline uint64_t wall_ms(const Clock& clock) {
    const int64_t now = clock.now_ms();
    return now > 0 ? static_cast<uint64_t>(now) : 0;
}

// Process-wide instances for production wiring.
Clock& system_clock();
Sleeper& system_sleeper();
Random& system_random();

}  // namespace vorlo
