#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/runtime.h"

using namespace vorlo;
using namespace std::chrono_literals;

TEST(Runtime, RunsBlockingTasksConcurrently) {
    Runtime rt(8);
    std::vector<std::future<int>> futs;
    std::mutex mu;
    std::condition_variable cv;
    int inside = 0, peak = 0;
    for (int i = 0; i < 4; ++i)
        futs.push_back(rt.spawn([&, i] {
            std::unique_lock lk(mu);
            peak = std::max(peak, ++inside);
            cv.notify_all();
            // Blocked until another task runs beside it, however late that
            // one starts; tasks run one after another would never see it.
            cv.wait_for(lk, 30s, [&] { return peak > 1; });
            --inside;
            return i * 2;
        }));
    int sum = 0;
    for (auto& f : futs) sum += f.get();
    EXPECT_EQ(sum, 12);
    EXPECT_GT(peak, 1);  // a blocked task does not hold the others back
}

// Tasks posted together while fewer workers idle than tasks wait each get a
// worker of their own, at once: here each task waits for all the others to
// be running.
TEST(Runtime, TasksPostedTogetherAllRunAtOnceThoughOnlyOneWorkerIdled) {
    Runtime rt(8);
    rt.spawn([] {}).get();  // one worker, idle now
    std::this_thread::sleep_for(10ms);
    constexpr int kTasks = 4;
    std::mutex mu;
    std::condition_variable cv;
    int running = 0;
    std::vector<std::future<bool>> futs;
    for (int i = 0; i < kTasks; ++i)
        futs.push_back(rt.spawn([&] {
            std::unique_lock lk(mu);
            ++running;
            cv.notify_all();
            return cv.wait_for(lk, 30s, [&] { return running == kTasks; });
        }));
    for (auto& f : futs) EXPECT_TRUE(f.get());
}

TEST(Runtime, LoopsStopPromptlyAndStopIsIdempotent) {
    Runtime rt;
    std::atomic<int> passes{0};
    rt.every("test-loop", 0ms, 10ms, [&](std::stop_token) { ++passes; });
    rt.every("slow-loop", 0ms, 1h, [&](std::stop_token) {});
    while (passes.load() < 3) std::this_thread::sleep_for(1ms);
    auto t0 = std::chrono::steady_clock::now();
    rt.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 60s);  // the hour-long wait is cut short
    int after = passes.load();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(passes.load(), after);
    rt.stop();
    rt.post([] { FAIL() << "posted after stop"; });
}

TEST(FifoLock, ServesWaitersInArrivalOrder) {
    FifoLock lock;
    lock.lock();
    std::vector<int> order;
    std::mutex om;
    std::vector<std::thread> ts;
    for (int i = 0; i < 5; ++i) {
        ts.emplace_back([&, i] {
            lock.lock();
            {
                std::lock_guard g(om);
                order.push_back(i);
            }
            lock.unlock();
        });
        // Thread i takes its ticket before thread i + 1 starts.
        while (lock.queued() != static_cast<uint64_t>(i) + 2) std::this_thread::sleep_for(1ms);
    }
    EXPECT_FALSE(lock.try_lock());
    lock.unlock();
    for (auto& t : ts) t.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
}
