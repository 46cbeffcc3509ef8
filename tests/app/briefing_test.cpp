// The before-you-trade briefing against the fake service: languages, the
// memory and disk copies, the stale flag and the link whitelist.
#include <gtest/gtest.h>

#include <fstream>

#include "app/before_you_trade.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_service.h"
#include "fakes/temp_dir.h"
#include "lib/command_table.h"
#include "platform/files.h"
#include "platform/runtime.h"

namespace vorlo::app::before_you_trade {
namespace {

using fakes::FakeService;

Json payload(const std::string& title, std::optional<int> ttl = std::nullopt) {
    Json p = {
        {"schema", "before-you-trade/1"},
        {"title", title},
        {"market", {{"btc_regime", {{"scanner_guard", 1}, {"keep", 2}}}}},
        {"presets", {{"farm", {{"signal_bots", 1}, {"signal_bots_code", 2}, {"x", 3}}}}},
        {"news", {{"lines", {{{"url", "https://news.example/a"}}, {{"url", 5}}, {{"t", 1}}}}}},
        {"listings",
         {{"upcoming", {{{"announcement", {{"url", "https://ex.example/up"}}}}}},
          {"recent", Json::array()}}}};
    if (ttl) p["cache_ttl_seconds"] = *ttl;
    return p;
}

// Keeps what it was handed instead of starting a browser.
struct RecordingOpener final : Opener {
    Status open(std::string_view target) override {
        opened.emplace_back(target);
        return fails ? Status(Err{"spawn failed"}) : Status();
    }
    std::vector<std::string> opened;
    bool fails = false;
};

class BriefingTest : public ::testing::Test {
  protected:
    Briefing& b() {
        if (!briefing)
            briefing = std::make_unique<Briefing>(
                BriefingOptions{.base = [this] { return service.base_url() + "//"; },
                                .clock = clock,
                                .transport = &http,
                                .opener = opener});
        return *briefing;
    }
    size_t fetches() const { return service.count("GET", FakeService::kBriefing); }

    FakeService service;
    fakes::FakeClock clock;
    fakes::TempDir tmp;
    DataDir dir{tmp.path()};
    http::Client http{http::ClientOptions{.total_timeout = std::chrono::seconds(5)}};
    std::unique_ptr<Briefing> briefing;
    RecordingOpener opener;
};

TEST(BriefingLanguage, Normalisation) {
    const std::pair<std::optional<std::string_view>, std::optional<std::string>> cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"PT-br", "pt-BR"},
        {"EN", "en"},
        {"en_US", "en"},
        {"en-GB", "en"},
        {"pt", std::nullopt},
        {"pt_BR", std::nullopt},
        {"pt-PT", std::nullopt},
        {"de", std::nullopt},
        {"zh-CN", std::nullopt},
        {" vi ", "vi"},
        {"abcdefghijklmnop-x", std::nullopt},
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(normalize_lang(in), want) << in.value_or("(none)");
    EXPECT_EQ(url_on("https://s.example///", std::string("pt-BR")),
              "https://s.example/api/public/fenu/before-you-trade?lang=pt-BR");
    EXPECT_EQ(url_on("https://s.example", std::nullopt),
              "https://s.example/api/public/fenu/before-you-trade");
    EXPECT_EQ(file_name(std::string("pt-BR")), "before-you-trade-pt-BR.json");
    EXPECT_EQ(file_name(std::nullopt), "before-you-trade.json");
}

TEST(BriefingPayload, SchemaTtlAndRemovedParts) {
    EXPECT_EQ(parse("nope").error(), "bytUnavailable");
    EXPECT_EQ(parse(R"({"schema":"before-you-trade/2"})").error(), "bytSchema");
    EXPECT_EQ(parse(R"({"x":1})").error(), "bytUnavailable");
    EXPECT_EQ(parse(R"({"schema":1})").error(), "bytUnavailable");
    EXPECT_EQ(parse("[1]").error(), "bytUnavailable");
    auto p = parse(payload("t").dump());
    ASSERT_TRUE(p.ok());
    EXPECT_FALSE((*p)["market"]["btc_regime"].contains("scanner_guard"));
    EXPECT_EQ((*p)["market"]["btc_regime"]["keep"], 2);
    EXPECT_EQ((*p)["presets"]["farm"].dump(), R"({"x":3})");
    Json arr = {{"presets", {{"farm", Json::array({1, 2})}}}};
    remove_parts(arr, kRemovedParts);
    EXPECT_EQ(arr["presets"]["farm"].size(), 2u);
    for (const auto& [ttl, ms] : std::vector<std::pair<Json, int64_t>>{{1, 1000},
                                                                       {3600, 3'600'000},
                                                                       {0, 300'000},
                                                                       {3601, 300'000},
                                                                       {-5, 300'000},
                                                                       {2.5, 300'000},
                                                                       {"60", 300'000}}) {
        Json q = {{"cache_ttl_seconds", ttl}};
        EXPECT_EQ(ttl_ms(q), ms) << ttl.dump();
    }
    EXPECT_EQ(ttl_ms(Json::object()), 300'000);
}

TEST_F(BriefingTest, FreshCopyFromMemoryThenFetchAtItsTtl) {
    service.set_briefing("", payload("one", 60));
    auto v = b().current(dir, std::nullopt, false);
    ASSERT_TRUE(v.ok()) << v.error();
    EXPECT_EQ(v->payload["title"], "one");
    EXPECT_FALSE(v->stale);
    EXPECT_EQ(v->fetched_at_ms, static_cast<uint64_t>(clock.now_ms()));
    EXPECT_FALSE(v->payload["market"]["btc_regime"].contains("scanner_guard"));
    EXPECT_EQ(service.http().requests()[0].query, "");
    clock.advance(59'999);
    ASSERT_TRUE(b().current(dir, "  ", false).ok());
    EXPECT_EQ(fetches(), 1u);
    clock.advance(1);
    ASSERT_TRUE(b().current(dir, std::nullopt, false).ok());
    EXPECT_EQ(fetches(), 2u);
    // The disk record: compact, fetched_at_ms first, parts removed.
    auto text = files::read_file(tmp / "before-you-trade.json");
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text->substr(0, 17), R"({"fetched_at_ms":)");
    EXPECT_EQ(text->find("scanner_guard"), std::string::npos);
    EXPECT_EQ(Json(*v).dump().substr(0, 11), R"({"payload":)");
}

TEST_F(BriefingTest, StaleCopyWhenTheServiceFails) {
    EXPECT_EQ(b().current(dir, "pt-br", false).error(), "bytHttp|404");
    service.set_briefing("pt-BR", payload("pt"));
    ASSERT_TRUE(b().current(dir, "PT-br", false).ok());
    EXPECT_EQ(service.http().requests().back().query, "lang=pt-BR");
    EXPECT_TRUE(std::filesystem::exists(tmp / "before-you-trade-pt-BR.json"));
    // Refresh with a fresh copy fetches; its failure gives the copy, stale.
    service.fail_next("GET", FakeService::kBriefing, 503);
    auto v = b().current(dir, "pt-BR", true);
    ASSERT_TRUE(v.ok());
    EXPECT_TRUE(v->stale);
    EXPECT_EQ(v->error, "bytHttp|503");
    EXPECT_EQ(Json(*v)["error"], "bytHttp|503");
    // Expired and offline: the copy, stale, "bytUnavailable".
    clock.advance(300'000);
    service.http().stop();
    v = b().current(dir, "pt-BR", false);
    ASSERT_TRUE(v.ok());
    EXPECT_TRUE(v->stale);
    EXPECT_EQ(v->error, "bytUnavailable");
    EXPECT_EQ(v->payload["title"], "pt");
    // Nothing on hand for another language: the code.
    EXPECT_EQ(b().current(dir, "es", false).error(), "bytUnavailable");
}

TEST_F(BriefingTest, DiskCopyAfterARestartIsUsedButNotKeptInMemory) {
    service.set_briefing("en", payload("en"));
    ASSERT_TRUE(b().current(dir, "en", false).ok());
    // An older file still holding a removed part: it never reaches the page.
    Json rec = {{"fetched_at_ms", clock.now_ms()}, {"payload", payload("disk")}};
    ASSERT_TRUE(files::write_private_atomic(tmp / "before-you-trade-en.json", rec.dump()));
    Briefing restarted(BriefingOptions{.base = [this] { return service.base_url(); },
                                       .clock = clock,
                                       .transport = &http,
                                       .opener = opener});
    auto v = restarted.current(dir, "en", false);
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(v->payload["title"], "disk");
    EXPECT_FALSE(v->payload["presets"]["farm"].contains("signal_bots"));
    EXPECT_EQ(fetches(), 1u);
    std::filesystem::remove(tmp / "before-you-trade-en.json");
    ASSERT_TRUE(restarted.current(dir, "en", false).ok());
    EXPECT_EQ(fetches(), 2u);  // it was read from the file, not kept
    // Damaged or foreign files count as absent.
    std::ofstream(tmp / "before-you-trade-es.json") << "{broken";
    EXPECT_FALSE(read_disk(tmp.path(), std::string("es")));
    Json foreign = {{"fetched_at_ms", 1}, {"payload", {{"schema", "other"}}}};
    std::ofstream(tmp / "before-you-trade-vi.json") << foreign.dump();
    EXPECT_FALSE(read_disk(tmp.path(), std::string("vi")));
}

TEST_F(BriefingTest, OnlyListedLinksAreOpened) {
    service.set_briefing("en", payload("en"));
    EXPECT_EQ(b().open_link(dir, "https://news.example/a", std::nullopt).error(), "linkNotAllowed");
    ASSERT_TRUE(b().current(dir, "en", false).ok());
    EXPECT_TRUE(b().open_link(dir, "https://news.example/a", "es").ok());
    EXPECT_TRUE(b().open_link(dir, "https://ex.example/up", std::nullopt).ok());
    for (const char* bad :
         {"http://news.example/a", "https://news.example/a/", "HTTPS://NEWS.EXAMPLE/A",
          "https://news.example/a b", "", "https://other.example"})
        EXPECT_EQ(b().open_link(dir, bad, std::nullopt).error(), "linkNotAllowed") << bad;
    EXPECT_EQ(opener.opened,
              (std::vector<std::string>{"https://news.example/a", "https://ex.example/up"}));
    opener.fails = true;
    EXPECT_EQ(b().open_link(dir, "https://news.example/a", std::nullopt).error(), "linkOpenFailed");
    // After a restart only the disk copies of the language and of none count.
    RecordingOpener fresh;
    Briefing restarted(BriefingOptions{.base = [this] { return service.base_url(); },
                                       .clock = clock,
                                       .transport = &http,
                                       .opener = fresh});
    EXPECT_TRUE(restarted.open_link(dir, "https://news.example/a", "en").ok());
    EXPECT_EQ(restarted.open_link(dir, "https://news.example/a", "es").error(), "linkNotAllowed");
}

TEST_F(BriefingTest, CommandsReadTheirArguments) {
    service.set_briefing("", payload("c"));
    SerialLane lane{"test-commands"};
    cmd::Registry registry{command_table(), lane};
    register_briefing_commands(registry, b(), dir);
    auto v = registry.call("before_you_trade", {{"refresh", nullptr}});
    ASSERT_TRUE(v.ok()) << v.error();
    EXPECT_EQ((*v)["stale"], false);
    EXPECT_EQ(registry.call("byt_open_link", {{"url", "https://nope"}}).error(), "linkNotAllowed");
}

}  // namespace
}  // namespace vorlo::app::before_you_trade
