#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "fakes/temp_dir.h"
#include "platform/runtime.h"
#include "platform/webview/activation.h"

namespace vorlo::webview {
namespace {

TEST(ShellActivation, SecondLaunchReachesTheRunningCopy) {
    Runtime rt;
    fakes::TempDir dir;
    EXPECT_FALSE(signal_running_copy(dir.path()).ok());  // nobody listens yet
    std::atomic<int> activations{0};
    {
        auto listener = ActivationListener::start(rt, dir.path(), [&] { ++activations; });
        ASSERT_TRUE(listener.ok()) << listener.error();
        ASSERT_TRUE(signal_running_copy(dir.path()).ok());
        ASSERT_TRUE(signal_running_copy(dir.path()).ok());
        for (int i = 0; i < 3000 && activations < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(activations.load(), 2);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / kActivationSocket));
    EXPECT_FALSE(signal_running_copy(dir.path()).ok());
}

TEST(ShellActivation, StaleSocketIsReplaced) {
    Runtime rt;
    fakes::TempDir dir;
    { std::ofstream(dir / kActivationSocket) << "stale"; }
    std::atomic<int> activations{0};
    auto listener = ActivationListener::start(rt, dir.path(), [&] { ++activations; });
    ASSERT_TRUE(listener.ok()) << listener.error();
    EXPECT_TRUE(signal_running_copy(dir.path()).ok());
}

}  // namespace
}  // namespace vorlo::webview
