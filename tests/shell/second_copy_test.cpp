#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "fakes/temp_dir.h"
#include "shell/app_child.h"

namespace vorlo {
namespace {

using testing::AppChild;

TEST(ShellSecondCopy, ExitsWithZeroWhileTheFirstRuns) {
    fakes::TempDir home;
    AppChild first({"--test-shell", "0"}, home.path().string());
    auto url = first.read_line(std::chrono::seconds(60));
    ASSERT_TRUE(url.has_value()) << first.drain_stderr();
    ASSERT_TRUE(url->starts_with("http://127.0.0.1:")) << *url;

    AppChild second({"--test-shell", "0"}, home.path().string());
    auto code = second.wait(std::chrono::seconds(60));
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
    const std::string dir = (home.path() / "com.quorvaneovald.fenu").string();
    EXPECT_EQ(second.drain_stderr(), "vorlo bot is already running on " + dir + "\n");
    EXPECT_FALSE(second.read_line(std::chrono::seconds(1)).has_value());  // never served anything

    // The first copy is still there and quits when asked.
    const auto token = url->substr(url->find("token=") + 6);
    const auto port = std::stoi(url->substr(17, url->find('/', 17) - 17));
    httplib::Client client("127.0.0.1", port);
    auto res = client.Post("/invoke", httplib::Headers{{"x-vorlo-token", token}},
                           R"({"cmd":"app_quit","args":{}})", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    auto first_code = first.wait(std::chrono::seconds(30));
    ASSERT_TRUE(first_code.has_value());
    EXPECT_EQ(*first_code, 0);
}

TEST(ShellSecondCopy, TestShellRefusesCallsWithoutTheToken) {
    fakes::TempDir home;
    AppChild app({"--test-shell", "0"}, home.path().string());
    auto url = app.read_line(std::chrono::seconds(60));
    ASSERT_TRUE(url.has_value()) << app.drain_stderr();
    const auto port = std::stoi(url->substr(17, url->find('/', 17) - 17));
    httplib::Client client("127.0.0.1", port);
    const std::string call = R"({"cmd":"app_version","args":{}})";
    struct Case {
        httplib::Headers headers;
        int status;
    } cases[] = {
        {{}, 403},
        {{{"x-vorlo-token", "wrong"}}, 403},
        {{{"x-vorlo-token", url->substr(url->find("token=") + 6)}}, 200},
        {{{"x-vorlo-token", url->substr(url->find("token=") + 6)}, {"Host", "evil.example:80"}},
         403},
    };
    for (const auto& c : cases) {
        auto res = client.Post("/invoke", c.headers, call, "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
    }
    EXPECT_EQ(client.Get("/events")->status, 403);
    EXPECT_EQ(client.Get("/shell.js?token=nope")->status, 403);
    auto page = client.Get("/bots/new");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_TRUE(page->has_header("Content-Security-Policy"));
}

}  // namespace
}  // namespace vorlo
