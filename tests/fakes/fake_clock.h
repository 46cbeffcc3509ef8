#pragma once
#include <atomic>
#include <cstdint>

#include "platform/clock.h"

namespace vorlo::fakes {

// Wall and monotonic time that move only when told to; sleeping advances
// both, so timing rules run instantly in tests.
class FakeClock final : public Clock, public Sleeper {
  public:
    explicit FakeClock(int64_t now_ms = 1'700'000'000'000) : now_(now_ms), mono_(1'000'000) {}
    int64_t now_ms() const override { return now_.load(); }
    int64_t mono_ms() const override { return mono_.load(); }
    void sleep_ms(int64_t ms) override { advance(ms > 0 ? ms : 0); }
    void advance(int64_t ms) {
        now_ += ms;
        mono_ += ms;
    }
    void set_now(int64_t ms) { now_ = ms; }

  private:
    std::atomic<int64_t> now_;
    std::atomic<int64_t> mono_;
};

// Deterministic bytes for tests that need reproducible "random" ids.
class FakeRandom final : public Random {
  public:
    explicit FakeRandom(uint8_t seed = 1) : next_(seed) {}
    void fill(std::span<uint8_t> out) override {
        for (auto& b : out) b = next_++;
    }

  private:
    uint8_t next_;
};

}  // namespace vorlo::fakes
