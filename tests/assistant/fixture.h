#pragma once
// The assistant's commands over a temporary store, an in-memory keychain, a
// fake clock and a recording opener, on a registry whose commands run inline.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "assistant/commands.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_opener.h"
#include "fakes/temp_dir.h"
#include "lib/command_table.h"
#include "platform/keychain.h"
#include "platform/runtime.h"
#include "store/store.h"

namespace vorlo::assistant::testing {

inline std::string repeat(std::string_view s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

inline constexpr const char* kKey = "sk-or-v1-0123456789abcdef0123456789abcdef";

// Tool data of fixed values, for turns whose tools are not the point.
class FixedData final : public tools::ToolData {
  public:
    Json bots() override { return Json::object({{"bots", Json::array()}}); }
    Json positions() override { return Json::object({{"position_bots", Json::array()}}); }
    Json pnl() override { return Json::object({{"note", "none"}}); }
    Json risk() override { return Json::object({{"exposure", 0}}); }
    Json before_you_trade() override { return Json::object({{"payload", Json::object()}}); }
    std::vector<std::pair<std::string, std::string>> presets() override {
        return {{"dca-btc", "dca"}, {"grid-eth", "grid"}};
    }
    std::vector<std::pair<std::string, std::string>> history_stop_rules() override {
        return {{"dca-btc", "previous"}, {"grid-eth", "leverage"}};
    }
};

class AssistantFixture : public ::testing::Test {
  protected:
    cmd::Registry& registry() {
        if (!registry_) {
            registry_ = std::make_unique<cmd::Registry>(command_table(), lane_);
            register_assistant_commands(*registry_, env());
        }
        return *registry_;
    }
    CommandEnv env() {
        return CommandEnv{.data_dir = data_dir,
                          .store = store,
                          .secrets = secrets,
                          .opener = opener,
                          .manager = *manager,
                          .gather = [this] { return make_data(); },
                          .clock = clock};
    }
    Json call_ok(std::string_view name, const Json& args = Json::object()) {
        auto r = registry().call(name, args);
        EXPECT_TRUE(r.ok()) << name << ": " << (r.ok() ? "" : r.error());
        return r.ok() ? *r : Json();
    }
    std::string call_err(std::string_view name, const Json& args = Json::object()) {
        auto r = registry().call(name, args);
        EXPECT_FALSE(r.ok()) << name;
        return r.ok() ? std::string() : r.error();
    }
    Place place() { return Place{data_dir, store}; }
    std::optional<std::string> meta(const std::string& key) {
        auto v = store.get_meta(tmp.path(), key);
        return v ? *v : std::nullopt;
    }
    void set_meta(const std::string& key, const std::string& value) {
        ASSERT_TRUE(store.set_meta(tmp.path(), key, value).ok());
    }

    fakes::TempDir tmp;
    DataDir data_dir{tmp.path()};
    fakes::FakeClock clock;
    store::StoreManager store{clock};
    MemorySecretStore secrets;
    fakes::FakeOpener opener;
    std::unique_ptr<AssistantManager> manager = std::make_unique<AssistantManager>();
    std::function<std::unique_ptr<tools::ToolData>()> make_data = [] {
        return std::make_unique<FixedData>();
    };

  private:
    SerialLane lane_{"test-commands"};
    std::unique_ptr<cmd::Registry> registry_;
};

}  // namespace vorlo::assistant::testing
