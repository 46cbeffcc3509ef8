#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/webview/gtk_shell.h"

namespace vorlo::webview {
namespace {

// Drains the default context from this thread, the test's stand-in for the
// window's main thread.
void iterate_main() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

TEST(ShellMainLoop, WorkFromAnotherThreadWaitsForTheLoop) {
    // No loop is running, as before the window's loop starts or after it has
    // ended: a post from a worker must still not run on the worker.
    const auto main_id = std::this_thread::get_id();
    std::atomic<bool> ran{false};
    std::thread::id ran_on{};
    std::thread worker([&] {
        post_main([&] {
            ran_on = std::this_thread::get_id();
            ran = true;
        });
    });
    worker.join();
    EXPECT_FALSE(ran.load());
    iterate_main();
    EXPECT_TRUE(ran.load());
    EXPECT_EQ(ran_on, main_id);
}

TEST(ShellMainLoop, WorkFromTheLoopRunsAtOnce) {
    GMainContext* ctx = g_main_context_default();
    ASSERT_TRUE(g_main_context_acquire(ctx));
    bool ran = false;
    post_main([&] { ran = true; });
    EXPECT_TRUE(ran);
    g_main_context_release(ctx);
}

}  // namespace
}  // namespace vorlo::webview
