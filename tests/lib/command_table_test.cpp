#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "lib/command_table.h"
#include "platform/command/registry.h"

namespace vorlo::cmd {
namespace {

std::vector<std::string> keys_of(std::string_view name) {
    const auto* s = command_table().find(name);
    EXPECT_NE(s, nullptr) << name;
    if (!s) return {};
    return {s->keys.begin(), s->keys.end()};
}

TEST(DispatchTable, RowsModesAndSubsystems) {
    const auto& t = command_table().rows();
    ASSERT_EQ(t.size(), 173u);
    // Commands and async commands per implementing subsystem.
    const std::map<int, std::pair<int, int>> want = {
        {2, {5, 0}},  {3, {4, 0}},  {4, {19, 3}},  {6, {10, 6}},   {7, {12, 3}},  {9, {2, 2}},
        {11, {5, 3}}, {12, {4, 3}}, {13, {9, 3}},  {16, {25, 11}}, {18, {10, 5}}, {19, {7, 3}},
        {22, {8, 5}}, {23, {8, 7}}, {24, {11, 6}}, {25, {5, 3}},   {26, {11, 2}}, {28, {18, 7}},
    };
    std::map<int, std::pair<int, int>> got;
    std::set<std::string_view> names;
    int sync = 0;
    for (const auto& s : t) {
        auto& g = got[s.by];
        ++g.first;
        if (s.mode == Mode::Async)
            ++g.second;
        else
            ++sync;
        EXPECT_TRUE(names.insert(s.name).second) << "duplicate " << s.name;
        EXPECT_GE(s.name.size(), command_table().shortest_name()) << s.name;
        EXPECT_LE(s.name.size(), command_table().longest_name()) << s.name;
        EXPECT_EQ(command_table().find(s.name), &s);
        ASSERT_EQ(s.keys.size(), s.args.size());
        for (size_t i = 0; i < s.keys.size(); ++i) EXPECT_EQ(s.keys[i], s.args[i].key);
    }
    EXPECT_EQ(sync, 101);
    EXPECT_EQ(got, want);
}

TEST(DispatchTable, DeclaredOrderAndTypes) {
    EXPECT_EQ(keys_of("bot_close_position"), (std::vector<std::string>{"signalId", "kind"}));
    EXPECT_EQ(keys_of("strategy_default"),
              (std::vector<std::string>{"kind", "exchangeId", "symbol"}));
    EXPECT_EQ(keys_of("backtest_run"),
              (std::vector<std::string>{"config", "symbol", "market", "interval", "startMs",
                                        "endMs", "runToken", "holdoutPct"}));
    EXPECT_EQ(keys_of("vault_change_password"),
              (std::vector<std::string>{"current", "newPassword"}));
    EXPECT_TRUE(keys_of("vault_status").empty());

    const auto* tl = command_table().find("trades_list");
    ASSERT_NE(tl, nullptr);
    EXPECT_EQ(tl->mode, Mode::Sync);
    ASSERT_EQ(tl->args.size(), 1u);
    EXPECT_EQ(tl->args[0].type, "u32");
    EXPECT_TRUE(tl->args[0].optional);
    EXPECT_EQ(tl->result, "array of TradeRecord");

    const auto* mins = command_table().find("vault_set_idle_minutes");
    ASSERT_NE(mins, nullptr);
    EXPECT_EQ(mins->args[0].type, "u64");
    EXPECT_FALSE(mins->args[0].optional);

    EXPECT_EQ(command_table().find("link_relay_health")->result, "boolean");
    EXPECT_EQ(command_table().find("exchange_status")->mode, Mode::Async);
    EXPECT_EQ(command_table().find("app_hide_to_tray")->result, "null");
}

TEST(DispatchTable, ExactNamesOnly) {
    for (std::string_view n : {"Vault_status", "vault_status ", "vault_statu", " vault_status",
                               "app_qui", "assistant_clear_conversations", "", "vault_status\n"}) {
        EXPECT_EQ(command_table().find(n), nullptr) << n;
    }
    EXPECT_NE(command_table().find("app_quit"), nullptr);
    EXPECT_NE(command_table().find("assistant_clear_conversation"), nullptr);
}

}  // namespace
}  // namespace vorlo::cmd
