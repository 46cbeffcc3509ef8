#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "fakes/heap_scan.h"
#include "lib/command_table.h"
#include "platform/command/registry.h"
#include "platform/runtime.h"
#include "platform/secret_string.h"

namespace vorlo::cmd {
namespace {

// The lane of the synchronous commands of the tests that do not watch it.
SerialLane& lane() {
    static SerialLane l("test-commands");
    return l;
}

// Async tasks wait here until the test runs them, so "answered after
// dispatch returned" can be observed without timing.
struct ManualPool {
    std::mutex mu;
    std::deque<std::function<void()>> tasks;
    Registry::Post post() {
        return [this](std::function<void()> f) {
            std::lock_guard g(mu);
            tasks.push_back(std::move(f));
        };
    }
    size_t run_all() {
        size_t n = 0;
        for (;;) {
            std::function<void()> f;
            {
                std::lock_guard g(mu);
                if (tasks.empty()) return n;
                f = std::move(tasks.front());
                tasks.pop_front();
            }
            f();
            ++n;
        }
    }
};

struct Answer {
    std::promise<std::pair<bool, std::string>> p;
    std::future<std::pair<bool, std::string>> f = p.get_future();
    std::atomic<int> count{0};
    Reply reply() {
        return [this](bool ok, std::string& text) {
            if (++count == 1) p.set_value({ok, text});
        };
    }
};

json::Value payload(std::string_view text) {
    return *json::parse(text);
}

// A vault_remove_credential stand-in that reads like the real handler.
Handler remove_credential(std::atomic<int>& runs) {
    return [&runs](const Args& a) -> Result<Json> {
        auto ex = a.req<std::string>("exchangeId");
        if (!ex) return Err{ex.error()};
        auto label = a.req<std::string>("label");
        if (!label) return Err{label.error()};
        ++runs;
        return Json::array({*ex + "/" + *label});
    };
}

TEST(DispatchNames, UnknownAndUnregisteredAreNotFound) {
    Registry r(command_table(), lane());
    std::atomic<int> runs{0};
    ASSERT_TRUE(r.add("vault_remove_credential", remove_credential(runs)));
    EXPECT_FALSE(r.add("vault_remove_credentials", remove_credential(runs)));  // not a table name
    EXPECT_FALSE(r.add("vault_remove_credential", remove_credential(runs)));   // already has one

    const char* args = R"({"exchangeId":"binance","label":"main"})";
    for (std::string name :
         {"Vault_remove_credential", "vault_remove_credential ", "vault_remove_credentia",
          "app_qui", "assistant_clear_conversations", "bot_status"}) {
        bool touched = false;
        EXPECT_FALSE(r.dispatch(name, payload(args), [&](bool, std::string) { touched = true; }))
            << name;
        EXPECT_FALSE(touched);
        auto res = r.call(name, Json::parse(args));
        ASSERT_FALSE(res.ok());
        EXPECT_EQ(res.error(), "Command " + name + " not found");
    }
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(r.has("vault_remove_credential"));
    EXPECT_FALSE(r.has("bot_status"));  // in the table, its subsystem not wired
    auto ok = r.call("vault_remove_credential", Json::parse(args));
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(ok->dump(), R"(["binance/main"])");
    EXPECT_EQ(runs, 1);
}

TEST(DispatchArgs, MissingKeysNameTheFirstInDeclaredOrder) {
    Registry r(command_table(), lane());
    std::atomic<int> runs{0};
    ASSERT_TRUE(r.add("vault_remove_credential", remove_credential(runs)));
    struct Case {
        const char* payload;
        const char* error;
    } cases[] = {
        {R"({"exchangeId":"binance"})",
         "invalid args `label` for command `vault_remove_credential`: command "
         "vault_remove_credential missing "
         "required key label"},
        {R"({"label":"main"})",
         "invalid args `exchangeId` for command `vault_remove_credential`: command "
         "vault_remove_credential "
         "missing required key exchangeId"},
        {R"({})",
         "invalid args `exchangeId` for command `vault_remove_credential`: command "
         "vault_remove_credential "
         "missing required key exchangeId"},
        {R"([1,2])",
         "invalid args `exchangeId` for command `vault_remove_credential`: command "
         "vault_remove_credential "
         "missing required key exchangeId"},
        {R"({"exchangeId":7,"label":"main"})",
         "invalid args `exchangeId` for command `vault_remove_credential`: invalid type: integer "
         "`7`, expected a "
         "string"},
        {R"({"exchangeId":null,"label":"main"})",
         "invalid args `exchangeId` for command `vault_remove_credential`: invalid type: null, "
         "expected a "
         "string"},
    };
    for (const auto& c : cases) {
        auto res = r.call_value("vault_remove_credential", payload(c.payload));
        ASSERT_FALSE(res.ok()) << c.payload;
        EXPECT_EQ(res.error(), c.error) << c.payload;
    }
    EXPECT_EQ(runs, 0);
    // Members no parameter names are ignored, including state names.
    auto ok =
        r.call_value("vault_remove_credential",
                     payload(R"({"app":1,"vault":{},"label":"b","exchangeId":"a","extra":[]})"));
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(runs, 1);
}

TEST(DispatchArgs, OptionalAbsentNullAndMistyped) {
    Registry r(command_table(), lane());
    std::vector<std::optional<uint32_t>> seen;
    ASSERT_TRUE(r.add("trades_list", [&](const Args& a) -> Result<Json> {
        auto limit = a.opt<uint32_t>("limit");
        if (!limit) return Err{limit.error()};
        seen.push_back(*limit);
        return Json::array();
    }));
    EXPECT_TRUE(r.call_value("trades_list", payload("{}")).ok());
    EXPECT_TRUE(r.call_value("trades_list", payload(R"({"limit":null})")).ok());
    EXPECT_TRUE(r.call_value("trades_list", payload("null")).ok());
    EXPECT_TRUE(r.call_value("trades_list", payload(R"({"limit":25})")).ok());
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], std::nullopt);
    EXPECT_EQ(seen[1], std::nullopt);
    EXPECT_EQ(seen[2], std::nullopt);
    EXPECT_EQ(seen[3], 25u);

    auto bad = r.call_value("trades_list", payload(R"({"limit":"5"})"));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(
        bad.error(),
        R"(invalid args `limit` for command `trades_list`: invalid type: string "5", expected u32)");
    auto neg = r.call_value("trades_list", payload(R"({"limit":-1})"));
    ASSERT_FALSE(neg.ok());
    EXPECT_EQ(neg.error().rfind("invalid args `limit` for command `trades_list`: ", 0), 0u)
        << neg.error();
    EXPECT_EQ(seen.size(), 4u);
}

TEST(DispatchArgs, BytesPayloadAndCommandsWithoutArguments) {
    Registry r(command_table(), lane());
    int status_runs = 0;
    ASSERT_TRUE(r.add("vault_status", [&](const Args&) -> Result<Json> {
        ++status_runs;
        return Json{{"locked", true}};
    }));
    ASSERT_TRUE(r.add("vault_unlock", [](const Args& a) -> Result<Json> {
        auto pw = a.req<std::string>("password");
        if (!pw) return Err{pw.error()};
        return Json(nullptr);
    }));
    for (const char* p : {"{}", R"({"whatever":[1,{"x":null}]})", "42", "null"}) {
        auto res = r.call_value("vault_status", payload(p));
        ASSERT_TRUE(res.ok()) << p;
        EXPECT_EQ(res->dump(), R"({"locked":true})");
    }
    EXPECT_TRUE(r.call_value("vault_status", json::Value{}, /*bytes_payload=*/true).ok());
    EXPECT_EQ(status_runs, 5);

    auto bytes = r.call_value("vault_unlock", json::Value{}, /*bytes_payload=*/true);
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error(),
              "invalid args `password` for command `vault_unlock`: command vault_unlock expected a "
              "value for key "
              "password but the IPC call used a bytes payload");
}

TEST(DispatchModes, SyncCommandsRunOneAtATimeOnTheCommandThread) {
    SerialLane own_lane("test-lane");
    Registry r(command_table(), own_lane);
    std::mutex mu;
    std::vector<std::string> events;
    std::vector<std::thread::id> ids;
    std::promise<void> gate;
    auto gate_f = gate.get_future().share();
    auto note = [&](std::string e) {
        std::lock_guard g(mu);
        events.push_back(std::move(e));
        ids.push_back(std::this_thread::get_id());
    };
    ASSERT_TRUE(r.add("vault_lock", [&](const Args&) -> Result<Json> {
        note("lock-begin");
        gate_f.wait();
        note("lock-end");
        return Json("locked");
    }));
    ASSERT_TRUE(r.add("vault_touch", [&](const Args&) -> Result<Json> {
        note("touch");
        return Json(nullptr);
    }));
    Answer a, b;
    ASSERT_TRUE(r.dispatch("vault_lock", payload("{}"), a.reply()));
    ASSERT_TRUE(r.dispatch("vault_touch", payload("{}"), b.reply()));
    gate.set_value();
    EXPECT_EQ(a.f.get(), std::make_pair(true, std::string(R"("locked")")));
    EXPECT_EQ(b.f.get(), std::make_pair(true, std::string("null")));
    EXPECT_EQ(events, (std::vector<std::string>{"lock-begin", "lock-end", "touch"}));
    for (auto id : ids) {
        EXPECT_NE(id, std::this_thread::get_id());
        EXPECT_EQ(id, ids.front());
    }
    EXPECT_EQ(a.count, 1);
    EXPECT_EQ(b.count, 1);
}

TEST(DispatchModes, AsyncCommandsReadTheirArgumentsInTheTask) {
    ManualPool pool;
    Registry r(command_table(), lane(), pool.post());
    std::atomic<int> runs{0};
    ASSERT_TRUE(r.add("exchange_status", [&](const Args& a) -> Result<Json> {
        auto ex = a.req<std::string>("exchangeId");
        if (!ex) return Err{ex.error()};
        auto sym = a.req<std::string>("symbol");
        if (!sym) return Err{sym.error()};
        ++runs;
        return Json{{"exchangeId", *ex}, {"symbol", *sym}};
    }));
    Answer missing, good;
    ASSERT_TRUE(
        r.dispatch("exchange_status", payload(R"({"exchangeId":"binance"})"), missing.reply()));
    ASSERT_TRUE(r.dispatch("exchange_status",
                           payload(R"({"symbol":"BTCUSDT","exchangeId":"binance"})"),
                           good.reply()));
    // Nothing read or answered before the tasks run.
    EXPECT_EQ(missing.count, 0);
    EXPECT_EQ(good.count, 0);
    EXPECT_EQ(pool.run_all(), 2u);
    EXPECT_EQ(missing.f.get(),
              std::make_pair(
                  false, std::string("invalid args `symbol` for command `exchange_status`: command "
                                     "exchange_status missing required key symbol")));
    EXPECT_EQ(good.f.get(),
              std::make_pair(true, std::string(R"({"exchangeId":"binance","symbol":"BTCUSDT"})")));
    EXPECT_EQ(runs, 1);
}

TEST(DispatchModes, AsyncTasksRunWhereThePoolRunsThem) {
    ManualPool pool;
    Registry r(command_table(), lane(), pool.post());
    std::thread::id ran_on, worker_id;
    ASSERT_TRUE(r.add("link_relay_health", [&](const Args&) -> Result<Json> {
        ran_on = std::this_thread::get_id();
        return Json(true);
    }));
    Answer a;
    ASSERT_TRUE(r.dispatch("link_relay_health", payload("{}"), a.reply()));
    EXPECT_EQ(a.count, 0);
    std::thread worker([&] {
        worker_id = std::this_thread::get_id();
        pool.run_all();
    });
    worker.join();
    EXPECT_EQ(a.f.get(), std::make_pair(true, std::string("true")));  // a bare boolean
    EXPECT_EQ(ran_on, worker_id);
}

TEST(DispatchModes, TaskDroppedByAStoppedPoolStillAnswers) {
    Registry r(command_table(), lane(),
               [](std::function<void()>) {});  // a pool that has stopped drops what it is given
    bool ran = false;
    ASSERT_TRUE(r.add("market_trend", [&](const Args&) -> Result<Json> {
        ran = true;
        return Json::object();
    }));
    auto res = r.call("market_trend");
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error(), "commandCancelled");
    EXPECT_FALSE(ran);
}

TEST(DispatchResults, NullErrorsAndUnwritableValues) {
    Registry r(command_table(), lane());
    ASSERT_TRUE(r.add("app_hide_to_tray", [](const Args&) -> Result<Json> { return Json(); }));
    ASSERT_TRUE(r.add("backtest_delete",
                      [](const Args&) -> Result<Json> { return Err{"backtestNotFound|abc"}; }));
    ASSERT_TRUE(r.add("app_info", [](const Args&) -> Result<Json> {
        return Json{{"name", "\xff\xfe"}};
    }));
    ASSERT_TRUE(r.add("terms_status",
                      [](const Args&) -> Result<Json> { throw std::runtime_error("boom"); }));

    Answer hide, del, info, terms;
    ASSERT_TRUE(r.dispatch("app_hide_to_tray", payload("{}"), hide.reply()));
    ASSERT_TRUE(r.dispatch("backtest_delete", payload(R"({"id":"abc"})"), del.reply()));
    ASSERT_TRUE(r.dispatch("app_info", payload("{}"), info.reply()));
    ASSERT_TRUE(r.dispatch("terms_status", payload("{}"), terms.reply()));
    EXPECT_EQ(hide.f.get(), std::make_pair(true, std::string("null")));
    EXPECT_EQ(del.f.get(), std::make_pair(false, std::string("backtestNotFound|abc")));
    auto i = info.f.get();
    EXPECT_FALSE(i.first);
    EXPECT_NE(i.second.find("invalid UTF-8"), std::string::npos) << i.second;
    EXPECT_EQ(terms.f.get(), std::make_pair(false, std::string("commandFailed")));
    for (auto* a : {&hide, &del, &info, &terms}) EXPECT_EQ(a->count, 1);
}

TEST(DispatchModes, CallFromInsideASyncCommandDoesNotDeadlock) {
    Registry r(command_table(), lane());
    ASSERT_TRUE(r.add("app_version", [](const Args&) -> Result<Json> { return Json("0.4.0"); }));
    ASSERT_TRUE(r.add("app_info", [&r](const Args&) -> Result<Json> {
        auto v = r.call("app_version");
        if (!v) return Err{v.error()};
        return Json{{"version", *v}};
    }));
    auto res = r.call("app_info");
    ASSERT_TRUE(res.ok()) << res.error();
    EXPECT_EQ(res->dump(), R"({"version":"0.4.0"})");
}

// A library's working copy of its input in a frame deep down its calls, as
// a hash function keeps the block it works on.
[[gnu::noinline]] void hash_in_blocks(const std::string& text, int depth = 16) {
    volatile char block[1024];
    if (depth > 0) {
        block[0] = 0;
        hash_in_blocks(text, depth - 1);
        block[1] = 0;
        return;
    }
    for (size_t i = 0; i < text.size() && i < sizeof block; ++i) block[i] = text[i];
}

TEST(DispatchSecrets, NoThreadThatRanACallKeepsItsSecretOnItsStack) {
    constexpr unsigned char kMask = 0x5a;
    const std::string masked =
        fakes::masked_secret(200, kMask, reinterpret_cast<uintptr_t>(&kMask));

    // The synchronous call on the command lane, the asynchronous one on a
    // worker; both threads' stacks are in what the scan reads.
    SerialLane commands("test-commands"), worker("test-worker");
    Registry r(command_table(), commands,
               [&worker](std::function<void()> job) { worker.post(std::move(job)); });
    const auto handler = [](const char* key) {
        return [key](const Args& a) -> Result<Json> {
            auto secret = a.req<std::string>(key);
            if (!secret) return Err{secret.error()};
            hash_in_blocks(*secret);
            wipe_std_string(*secret);
            return Json(nullptr);
        };
    };
    ASSERT_TRUE(r.add("vault_unlock", handler("password")));
    ASSERT_TRUE(r.add("telegram_set_token", handler("token")));
    for (auto [name, key] :
         {std::pair{"vault_unlock", "password"}, std::pair{"telegram_set_token", "token"}}) {
        std::string plain = masked;
        for (auto& c : plain) c = static_cast<char>(static_cast<unsigned char>(c) ^ kMask);
        json::Value args;
        args.type = json::Type::Object;
        args.members.emplace_back(key, json::Value::string(std::move(plain)));
        Answer a;
        ASSERT_TRUE(r.dispatch(name, std::move(args), a.reply()));
        EXPECT_EQ(a.f.get(), std::make_pair(true, std::string("null"))) << name;
    }
    // The answer comes before the job ends: let both threads finish theirs.
    for (auto* l : {&commands, &worker}) {
        std::promise<void> idle;
        l->post([&idle] { idle.set_value(); });
        idle.get_future().get();
    }
    EXPECT_EQ(fakes::count_fragments_in_memory(masked, kMask), 0u);
}

}  // namespace
}  // namespace vorlo::cmd
