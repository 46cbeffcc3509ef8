#pragma once
// Holds a long read of the store between two of its pages, to show what goes
// through meanwhile.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "store/store.h"

namespace vorlo::fakes {

// Holds the first read that reaches the end of a page until let go (or a
// minute has passed), and says whether it is held still.
class PageHold {
  public:
    static constexpr auto kLimit = std::chrono::seconds(60);

    explicit PageHold(store::StoreManager& store) : store_(store) {
        store_.set_between_pages([this] { hold(); });
    }
    ~PageHold() {
        let_go();
        store_.set_between_pages({});
    }
    PageHold(const PageHold&) = delete;
    PageHold& operator=(const PageHold&) = delete;

    // True once a read is held; false when the reads ended (`ended`) or a
    // minute passed first.
    bool wait_held() {
        std::unique_lock lk(mu_);
        return cv_.wait_for(lk, kLimit, [&] { return held_ || ended_; }) && held_;
    }
    bool held() {
        std::lock_guard lk(mu_);
        return held_;
    }
    void let_go() {
        std::lock_guard lk(mu_);
        go_ = true;
        cv_.notify_all();
    }
    // The reads are over: no read waits to be held any more.
    void ended() {
        std::lock_guard lk(mu_);
        ended_ = true;
        cv_.notify_all();
    }

  private:
    void hold() {
        std::unique_lock lk(mu_);
        if (used_) return;
        used_ = true;
        held_ = true;
        cv_.notify_all();
        cv_.wait_for(lk, kLimit, [&] { return go_; });
        held_ = false;
    }

    store::StoreManager& store_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool used_ = false, held_ = false, go_ = false, ended_ = false;
};

// Runs `read` on a thread of its own and, while it is held between two
// pages, `meanwhile`; then lets it go and waits for it to end. Fails the
// test when the read never came to a page's end, or when what ran meanwhile
// waited for it.
inline void while_held(store::StoreManager& store, const std::function<void()>& read,
                       const std::function<void()>& meanwhile) {
    PageHold hold(store);
    std::thread reader([&] {
        read();
        hold.ended();
    });
    if (!hold.wait_held()) {
        ADD_FAILURE() << "the read never came to a page's end";
    } else {
        meanwhile();
        EXPECT_TRUE(hold.held()) << "what ran meanwhile waited for the read";
    }
    hold.let_go();
    reader.join();
}

}  // namespace vorlo::fakes
