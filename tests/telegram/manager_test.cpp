#include "telegram/manager.h"

#include <gtest/gtest.h>

#include <functional>

#include "bot/strategy/store/strategy.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_opener.h"
#include "fakes/fake_service.h"
#include "fakes/fake_telegram.h"
#include "fakes/full_disk.h"
#include "fakes/temp_dir.h"
#include "platform/json_value.h"
#include "telegram/commands.h"
#include "telegram/official.h"
#include "telegram/tasks.h"

namespace vorlo::telegram {
namespace {

// Both tokens have the accepted form and are registered with the fake Bot API in SetUp, so a test
// can switch from one working bot to another. A token of the same form that is not registered is
// the way to get a rejection.
const std::string kToken = "123456:" + std::string(32, 'A');
const std::string kOtherToken = "654321:" + std::string(32, 'B');

// The signed-in account of the fake product web service.
class ServiceSession final : public tvlink::api::Session {
  public:
    explicit ServiceSession(fakes::FakeService& svc) : svc_(svc) {}
    std::string base() const override { return svc_.base_url(); }
    // Logs in lazily and caches the token until renew drops it. The lock is held through the login
    // request, so two threads that ask at once share one login instead of making two. A failed
    // login gives nullopt, the same answer as being signed out.
    std::optional<SecretString> fresh_access_token() override {
        std::lock_guard lk(mu_);
        if (signed_out) return std::nullopt;
        if (!token_) {
            // These credentials must match the account that SetUp adds. If they drift apart the
            // login is refused and the session looks signed out, which would make the
            // official-route tests fail far from the cause.
            auto r = client_.post_json(svc_.base_url() + fakes::FakeService::kLogin,
                                       R"({"email":"a@b.c","password":"p"})");
            if (!r || r->status != 200) return std::nullopt;
            token_ = Json::parse(r->body)["access_token"].get<std::string>();
        }
        return SecretString(std::string_view(*token_));
    }
    // Ignores which token was turned down and just drops the cached one, so the new login happens
    // at the next fresh_access_token call. The result says whether that call can be expected to
    // work: false while signed out.
    bool renew(const SecretString&) override {
        std::lock_guard lk(mu_);
        token_.reset();
        return !signed_out;
    }
    // Atomic because the signed_in callback reads it without taking mu_, while a test may flip it
    // at any moment.
    std::atomic<bool> signed_out{false};

  private:
    fakes::FakeService& svc_;
    http::Client client_;
    std::mutex mu_;
    std::optional<std::string> token_;
};

// Answers with fixed figures that the chat replies are compared with word for word: two running
// kinds, 2 open positions, -1.5 for today and 3 positions still managed after a stop. Changing a
// figure here means changing those texts. The counter proves how often a stop really reached the
// desk.
class FakeDesk final : public ChatDesk {
  public:
    DeskStatusLine status() override { return {{"tradingview", "grid"}, 2, -1.5, false}; }
    StopAck stop_opening_all() override {
        ++stops;
        return {true, 3};
    }
    std::atomic<int> stops{0};
};

// The manager is declared last and so destroyed first. It holds pointers to the desk and the
// opener, and its callbacks capture the fixture, so new members that it uses belong above it.
class TelegramApp : public ::testing::Test {
  protected:
    void SetUp() override {
        svc.add_account(fakes::FakeAccount{.email = "a@b.c", .password = "p"});
        tg.add_token(kOtherToken);
        tg.add_token(kToken);
        tg.add_chat(42, "ada");
        tg.add_chat(43, "", "Group");
        make();
    }
    // Also serves as a restart: store, secrets and session live in the fixture and carry over,
    // while whatever the manager kept in memory is lost. Call tasks::load afterwards to read the
    // saved settings back.
    void make() {
        // The old manager has to be gone before the new one is built. Plain assignment would
        // construct the new one first, and for a moment two managers would work on the same store
        // and keychain.
        m.reset();
        m = std::make_unique<TelegramManager>(TelegramEnv{
            .store = store,
            .data_dir = data_dir,
            .secrets = secrets,
            .session = session,
            .signed_in = [this] { return !session.signed_out.load(); },
            .push_skip =
                [this](std::string_view, std::string_view reason, std::optional<std::string> d) {
                    std::lock_guard lk(skip_mu);
                    skips.push_back(std::string(reason) + "|" + d.value_or("-"));
                },
            .sources = {.live_exposure = [] { return false; }},
            .desk = &desk,
            .opener = &opener,
            .clock = clock,
            .sleeper = clock,
            .random = random,
            .bot_api_base = tg.base_url()});
    }
    // Gives the raw settings text, not the parsed form, so tests can check that a refused change
    // left it byte for byte the same. A failed read and a missing key both come back as nullopt.
    std::optional<std::string> stored() {
        auto v = store.get_meta(dir.path(), "telegram.settings");
        return v ? *v : std::nullopt;
    }
    // Keeps the order of sending, so index 0 is the link confirmation once link_own has run and
    // the later indexes are what the test itself caused.
    std::vector<std::string> texts_to(int64_t chat) {
        std::vector<std::string> out;
        for (const auto& s : tg.sent())
            if (s.chat_id == chat) out.push_back(s.text);
        return out;
    }
    void poll() {
        poll::poll_once(*m, [](int64_t) {});
    }
    // Own bot set up: token stored, chat 42 linked by its code.
    void link_own() {
        // The command takes the text by reference and wipes it, so it is given a copy.
        std::string t = kToken;
        ASSERT_TRUE(commands::telegram_set_token(*m, t));
        auto v = commands::telegram_link_code(*m);
        ASSERT_TRUE(v);
        // Message dates are in seconds while the clock counts milliseconds. Without the division
        // the date would lie far in the future.
        tg.push_update(42, "/start " + (*v)["linking"]["code"].get<std::string>(),
                       clock.now_ms() / 1000);
        poll();
        ASSERT_TRUE(commands::view(*m)["linked"]);
    }
    // Stores one closed trade for the notifier to find. The number makes the signal id unique, and
    // in a fresh store the first trade gets row id 1, which the cursor checks rely on. The
    // direction stays at the record's default, which the message shows as long.
    void settle_trade(int64_t n, std::string exit) {
        store::TradeRecord t;
        t.signal_id = "s" + std::to_string(n);
        t.bot_kind = "tradingview";
        t.symbol = "BTCUSDT";
        t.exit_reason = std::move(exit);
        t.pnl_pct = 1.5;
        t.pnl_quote = 3;
        t.opened_at = static_cast<uint64_t>(clock.now_ms()) - 1000;
        t.closed_at = static_cast<uint64_t>(clock.now_ms());
        ASSERT_TRUE(store.settle_close(dir.path(), t, t.signal_id, "tradingview"));
    }

    fakes::FakeTelegram tg;
    fakes::FakeService svc;
    fakes::TempDir dir;
    // The same instant as the 1'700'000'000 seconds used for message dates in the route tests. It
    // is 22:13:20 UTC, so small advances stay within the same UTC day.
    fakes::FakeClock clock{1'700'000'000'000};
    fakes::FakeRandom random;
    fakes::FakeOpener opener;
    store::StoreManager store{clock, store::ModuleMigrations{.strategy = store::strategy::migrate}};
    DataDir data_dir{dir.path()};
    MemorySecretStore secrets;
    ServiceSession session{svc};
    FakeDesk desk;
    std::mutex skip_mu;
    std::vector<std::string> skips;
    std::unique_ptr<TelegramManager> m;
};

TEST_F(TelegramApp, StartUpChoosesTheModeOnce) {
    // The space and the newline around the token check that it is trimmed before its form is
    // judged, as a value pasted by hand may carry them.
    ASSERT_TRUE(secrets.set(keychain::service(), keychain::kTelegramBotToken, " " + kToken + "\n"));
    tasks::load(*m);
    EXPECT_EQ(commands::view(*m)["mode"], "own");
    EXPECT_TRUE(commands::view(*m)["tokenSet"]);
    ASSERT_TRUE(stored());
    // The 14 characters are exactly the mode entry with its comma, so this also fixes mode as the
    // first key written.
    EXPECT_EQ(stored()->substr(0, 14), R"({"mode":"own",)");

    // A keychain value of the wrong form: no token, official.
    secrets.remove(keychain::service(), keychain::kTelegramBotToken);
    ASSERT_TRUE(secrets.set(keychain::service(), keychain::kTelegramBotToken, "not a token"));
    // Settings without a mode make the next load choose again. Had the text saved by the first
    // load stayed, it would already name the own mode and the bad keychain value would not be put
    // to the test.
    ASSERT_TRUE(store.set_meta(dir.path(), "telegram.settings", "{}"));
    make();
    tasks::load(*m);
    EXPECT_EQ(commands::view(*m)["mode"], "official");
    EXPECT_FALSE(commands::view(*m)["tokenSet"]);
}

TEST_F(TelegramApp, UnreadableSettingsAreKeptAsideUntilStartOver) {
    // The same key stands twice, the second time with a number. A lenient JSON parser would
    // quietly keep one of the two; the settings reader has to refuse the text as a whole.
    ASSERT_TRUE(store.set_meta(dir.path(), "telegram.settings", R"({"enabled":true,"enabled":1})"));
    tasks::load(*m);
    // The copy's key ends in the current time. The fake clock stands still, so the exact name can
    // be worked out here.
    const std::string copy = "telegram.settings.unreadable." + std::to_string(clock.now_ms());
    EXPECT_EQ(commands::view(*m)["settingsUnreadable"], copy);
    EXPECT_EQ(skips, std::vector<std::string>{"telegramSettingsUnreadable|" + copy});
    EXPECT_EQ(*store.get_meta(dir.path(), copy), R"({"enabled":true,"enabled":1})");
    // The second category is botError. It is switched off here so that the check below can tell a
    // change that was refused outright from one that was applied in memory and merely not saved.
    auto prefs = commands::telegram_set_prefs(*m, Prefs{false, false, {true, false, true, true}});
    ASSERT_FALSE(prefs);
    EXPECT_EQ(prefs.error(), "tgSettingsUnreadable");
    EXPECT_TRUE(commands::view(*m)["prefs"]["categories"]["botError"]);  // not taken
    // The original text also stays under its own key. It is replaced when the user starts over,
    // not by a change of preferences.
    EXPECT_EQ(*stored(), R"({"enabled":true,"enabled":1})");
    auto over = commands::telegram_start_over(*m);
    ASSERT_TRUE(over) << over.error();
    EXPECT_FALSE(over->contains("settingsUnreadable"));
    EXPECT_TRUE(parse_settings(*stored()));
}

// A change the store refuses is answered with its error and undone: the
// running settings, the token in the keychain and the stored text stay.
TEST_F(TelegramApp, AChangeTheStoreRefusesIsAnsweredAndUndone) {
    fakes::FullDisk disk(store, dir.path());
    // Takes the view, the stored text and the keychain token beforehand, runs the call while the
    // disk is full and compares all three afterwards. The token matters because it lives outside
    // the store: an undo that restored just the settings would leave the keychain changed.
    const auto refused = [&](const char* name, const std::function<Result<Json>()>& call) {
        const Json before = commands::view(*m);
        const auto text = stored();
        const auto token = secrets.get(keychain::service(), keychain::kTelegramBotToken);
        disk.fill();
        auto r = call();
        // Room is made before the first assertion. A failing ASSERT returns from the lambda at
        // once and would otherwise leave the disk full for the calls that follow.
        disk.make_room();
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error(), "storeWriteFailed") << name;
        EXPECT_EQ(commands::view(*m), before) << name;
        EXPECT_EQ(stored(), text) << name;
        EXPECT_EQ(secrets.get(keychain::service(), keychain::kTelegramBotToken), token) << name;
    };
    refused("mode", [&] { return commands::telegram_set_mode(*m, Mode::Own); });
    refused("token", [&] {
        std::string t = kToken;
        return commands::telegram_set_token(*m, t);
    });
    // The next two cases need a linked bot. Without one, switching notifications on is refused
    // with telegramNotLinked before the store is tried, and there would be no token for the
    // removal to put back.
    link_own();
    refused("prefs", [&] {
        return commands::telegram_set_prefs(*m, Prefs{true, true, {true, true, true, true}});
    });
    refused("remove", [&] { return commands::telegram_remove(*m); });
    EXPECT_TRUE(commands::view(*m)["tokenSet"]);
}

TEST_F(TelegramApp, OwnBotLinksFromAPrivateChatOnly) {
    std::string bad = "123456:" + std::string(32, 'C');  // the right form, unknown to Telegram
    auto refused = commands::telegram_set_token(*m, bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "telegramTokenRejected");
    // The token is checked with Telegram before it is saved, so a rejected one leaves no trace in
    // the keychain, and without a token no link code is given out.
    EXPECT_EQ(secrets.size(), 0u);
    EXPECT_FALSE(commands::telegram_link_code(*m));

    std::string t = kToken;
    auto set = commands::telegram_set_token(*m, t);
    ASSERT_TRUE(set) << set.error();
    EXPECT_EQ((*set)["botUsername"], "vorlo_test_bot");
    EXPECT_TRUE(t.empty());  // the pasted text is wiped
    auto v = commands::telegram_link_code(*m);
    ASSERT_TRUE(v);
    const std::string code = (*v)["linking"]["code"];
    EXPECT_EQ(code.size(), 8u);
    const int64_t now_s = clock.now_ms() / 1000;
    // Three attempts in one round: the right code from a group, a code with its last character
    // changed, and the right code in a private chat with the bot's name after the command. The
    // last one links, so the two before it must neither link nor use up the code.
    tg.push_update(43, "/start " + code, now_s, "group");
    tg.push_update(42, "/start " + code.substr(0, 7) + "x", now_s);
    tg.push_update(42, "/start@vorlo_test_bot " + code, now_s);
    poll();
    Json view = commands::view(*m);
    EXPECT_TRUE(view["linked"]);
    EXPECT_EQ(view["chatLabel"], "@ada");
    // Linking turns notifications on by itself, leaves commands off and clears the pending code,
    // so the code cannot link a second chat.
    EXPECT_TRUE(view["prefs"]["enabled"]);
    EXPECT_TRUE(view["linking"].is_null());
    EXPECT_EQ(texts_to(42), std::vector<std::string>{
                                "vorlo bot \u00b7 Paper\nLinked to this chat. Notifications are "
                                "on. Commands are off."});
    EXPECT_TRUE(texts_to(43).empty());
    auto s = parse_settings(*stored());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->chat_id, 42);
    // The offset is the last id seen plus one, here 102 + 1. Ignored updates count too, otherwise
    // they would be fetched again in the next round.
    EXPECT_EQ(s->update_offset, 103);  // three updates from id 100

    // The same token again keeps the chat; another one unlinks it.
    std::string same = kToken;
    ASSERT_TRUE(commands::telegram_set_token(*m, same));
    EXPECT_TRUE(commands::view(*m)["linked"]);
    // A chat linked to one bot means nothing to another, so a different token drops the link and,
    // with it, the notifications switch.
    std::string other = kOtherToken;
    auto changed = commands::telegram_set_token(*m, other);
    ASSERT_TRUE(changed);
    EXPECT_FALSE((*changed)["linked"]);
    EXPECT_FALSE((*changed)["prefs"]["enabled"]);
    EXPECT_EQ(*secrets.get(keychain::service(), keychain::kTelegramBotToken), kOtherToken);
}

TEST_F(TelegramApp, ChatCommandsAnswerTheLinkedChatOnly) {
    link_own();
    const int64_t now_s = clock.now_ms() / 1000;
    // Commands off: the linked chat is told so, once a code makes the poller listen.
    ASSERT_TRUE(commands::telegram_link_code(*m));
    tg.push_update(42, "/status", now_s);
    poll();
    EXPECT_EQ(texts_to(42).back(),
              "vorlo bot \u00b7 Paper\nCommands are off. Turn them on in Settings, Notifications, "
              "Telegram.");

    // From here on commands are allowed. Six updates go out in one round and three get a reply:
    // the status request, the stop from the linked chat, and the bare slash, which is answered
    // with the help text.
    ASSERT_TRUE(commands::telegram_set_prefs(*m, Prefs{true, true, {}}));
    const size_t before = texts_to(42).size();
    const int64_t t = clock.now_ms() / 1000;
    // Command names match whatever their case, and the bot's name and the words after the command
    // are ignored. The same word without a slash, sent further down, is no command.
    tg.push_update(42, "/STATUS@vorlo_test_bot please", t);
    tg.push_update(99, "/stop", t);  // a chat that is not linked
    tg.push_update(42, "status", t);
    tg.push_update(42, "/stop", t);
    tg.push_update(42, "/help", t - 121);  // too old
    tg.push_update(42, "/", t);
    poll();
    auto replies = texts_to(42);
    ASSERT_EQ(replies.size(), before + 3);
    EXPECT_EQ(replies[before],
              "vorlo bot \u00b7 Paper\nBots running: 2 (tradingview, grid)\nOpen positions: "
              "2\nToday net: -1.50%\nDaily loss stop: not tripped");
    EXPECT_EQ(replies[before + 1],
              "vorlo bot \u00b7 Paper\nNew entries stopped on every bot (signal, DCA, Grid). "
              "Nothing was closed. Open positions still managed: 3.");
    EXPECT_EQ(replies[before + 2], poll::help_text(false));
    // Two stops were sent but one counted: the one from chat 99 never reached the desk and, as
    // checked next, got no answer that would show the bot is listening.
    EXPECT_EQ(desk.stops.load(), 1);
    EXPECT_TRUE(texts_to(99).empty());
}

TEST_F(TelegramApp, SnapshotSplitsPaperAndLiveCycles) {
    // Rows are written as raw SQL, which lets a test set closing times and sequence numbers
    // freely. A failure in here ends the lambda, not the test.
    auto sql = [&](const std::string& text) {
        auto r = store.strategy(dir.path(), [&](store::Db& db) { return db.exec(text.c_str()); });
        ASSERT_TRUE(r.ok()) << r.error();
    };
    for (const char* id : {"sb_p", "sb_l", "sb_x"})
        sql(std::string("INSERT INTO strategy_bots (id, kind, name, exchange_id, market, symbol, "
                        "side, config_json, run_state, budget, peak_equity, created_at, "
                        "updated_at) VALUES ('") +
            id +
            "', 'grid', 'n', 'binance', 'futures', 'BTCUSDT', 'long', '{}', 'stopped', 100, "
            "100, 1, 1)");
    auto cycle = [&](const char* id, int seq, int closed) {
        sql(std::string("INSERT INTO strategy_cycles (bot_id, seq, opened_at, closed_at, "
                        "exit_reason, anchor_price, size_factor, realized_quote, fees_quote, "
                        "funding_quote) VALUES ('") +
            id + "', " + std::to_string(seq) + ", 1, " + std::to_string(closed) +
            ", 'tp', 100, 1, 1, 0, 0)");
    };
    // The closing times 10, 20, 30 and 40 fix the expected order, newest first. Paper gives sb_x
    // cycle 2 (40) and then sb_p (10); live gives sb_x cycle 1 (30) and then sb_l (20).
    cycle("sb_p", 1, 10);
    cycle("sb_l", 1, 20);  // its bot mirrors live
    cycle("sb_x", 1, 30);  // had live fills, no longer mirrors
    cycle("sb_x", 2, 40);  // paper again
    // Integer division cuts the time down to UTC midnight: 1'700'000'000'000 becomes
    // 1'699'920'000'000. The kill day below lies one day earlier, so the trip must not count as
    // today's.
    const uint64_t day = static_cast<uint64_t>(clock.now_ms()) / 86'400'000 * 86'400'000;
    // A cycle counts as live in two ways: its bot is among the stored live ids, as sb_l is, or the
    // mirror lists that very pair of bot and sequence number, as with sb_x and 1. The second way
    // keeps the history of sb_x right after it went back to paper. The assignment replaces the
    // fixture's sources as a whole.
    m->env.sources = SnapshotSources{
        .stored_live_ids = [] { return std::optional<std::set<std::string>>({"sb_l"}); },
        .mirror =
            {.mirrored = [](store::Db&) -> Result<std::set<std::pair<std::string, uint32_t>>> {
                 return std::set<std::pair<std::string, uint32_t>>{{"sb_x", 1}};
             },
             .real_cycles_of = [](store::Db&, const std::string& id,
                                  const std::vector<uint32_t>&) -> Result<std::vector<RealCycle>> {
                 if (id == "sb_x") return std::vector<RealCycle>{{1, true, 2.5}};
                 return std::vector<RealCycle>{};
             }},
        .strategy_bots =
            [] {
                // sb_a has an exit reason as sb_d does, but is archived and must stay out of the
                // dead bots. The 3 on sb_q is the cycle it paused after and comes back as the pair
                // (sb_q, 3).
                return std::vector<StrategyBotInfo>{
                    {"sb_d", "Dead", true, true, "liq", false, std::nullopt},
                    {"sb_a", "Archived", false, true, "sl", true, std::nullopt},
                    {"sb_q", "Paused", false, false, std::nullopt, false, 3}};
            },
        .kill_day = [day] { return day - 86'400'000; }};
    auto s = tasks::snapshot(*m);
    ASSERT_TRUE(s) << s.error();
    ASSERT_EQ(s->paper_cycles.size(), 2u);
    EXPECT_EQ(s->paper_cycles[0].bot_id, "sb_x");
    EXPECT_EQ(s->paper_cycles[0].seq, 2u);
    ASSERT_EQ(s->live_cycles.size(), 2u);
    EXPECT_EQ(s->live_cycles[0].row.bot_id, "sb_x");
    ASSERT_TRUE(s->live_cycles[0].real);
    // The result of a live cycle comes from the mirror's record, 2.5, and not from the stored row,
    // where the realized amount is 1.
    EXPECT_DOUBLE_EQ(s->live_cycles[0].real->net_usdt, 2.5);
    EXPECT_FALSE(s->live_cycles[1].real);  // the mirror has no record of it
    ASSERT_EQ(s->dead_bots.size(), 1u);
    EXPECT_EQ(s->dead_bots[0].kind, "grid");
    EXPECT_EQ(s->dead_bots[0].reason, "liq");
    EXPECT_EQ(s->paused_after, (std::set<std::pair<std::string, uint32_t>>{{"sb_q", 3}}));
    EXPECT_FALSE(s->kill_tripped_today);
    EXPECT_EQ(s->now_ms, static_cast<uint64_t>(clock.now_ms()));
}

TEST(TelegramRoute, LinkAndCommandRules) {
    const uint64_t now = 1'700'000'000'000;
    // One millisecond is left, so the code still links. The check after the loop uses an expiry
    // equal to now and must be refused: a code is good only while its expiry lies after now.
    const std::optional<Linking> code = Linking{"ABCD2345", now + 1};
    auto msg = [&](std::string text, int64_t chat = 7, std::string type = "private",
                   int64_t date = 1'700'000'000) {
        Message m;
        m.chat.id = chat;
        m.chat.type = type;
        m.date = date;
        m.text = std::move(text);
        return m;
    };
    using K = poll::Route::Kind;
    // The table shows the order of the rules. A link needs a private chat, the exact code in its
    // own case and nothing after it. A command needs the linked chat and a date at most 120
    // seconds old: 120 runs, 121 is ignored. With commands off, the linked chat is told so, while
    // a stranger gets silence even for a valid command.
    struct Case {
        Message m;
        std::optional<int64_t> linked;
        bool commands;
        K want;
        poll::ChatCommand cmd = poll::ChatCommand::Help;
    } cases[] = {
        {msg(" /start ABCD2345 "), std::nullopt, false, K::Link},
        {msg("/start ABCD2345 x"), std::nullopt, false, K::Ignore},
        {msg("/startABCD2345"), std::nullopt, false, K::Ignore},
        {msg("/start abcd2345"), std::nullopt, false, K::Ignore},
        {msg("/start ABCD2345", 7, "supergroup"), std::nullopt, false, K::Ignore},
        {msg("/status", 7, "private", 1'700'000'000 - 120), 7, true, K::RunCommand,
         poll::ChatCommand::Status},
        {msg("/status", 7, "private", 1'700'000'000 - 121), 7, true, K::Ignore},
        {msg("/Stop@any_bot now"), 7, true, K::RunCommand, poll::ChatCommand::Stop},
        {msg("/start"), 7, true, K::RunCommand, poll::ChatCommand::Help},
        {msg("/stop"), 7, false, K::CommandsOff},
        {msg("/stop", 8), 7, true, K::Ignore},
        {msg("hello"), 7, true, K::Ignore},
    };
    for (const auto& c : cases) {
        auto r = poll::route(c.m, c.linked, code, c.commands, now);
        EXPECT_EQ(r.kind, c.want) << *c.m.text;
        // The command is compared just for routes that run one; in the other rows cmd holds its
        // default and means nothing.
        if (r.kind == K::RunCommand) {
            EXPECT_EQ(r.command, c.cmd) << *c.m.text;
        }
    }
    // The code after its ten minutes does not link.
    EXPECT_EQ(
        poll::route(msg("/start ABCD2345"), std::nullopt, Linking{"ABCD2345", now}, false, now)
            .kind,
        K::Ignore);
    // The length is in bytes, not characters: the middle dot takes two in UTF-8, so 10 + 2 + 1 + 4
    // + 1 makes 18.
    EXPECT_EQ(poll::stop_text(true, true, std::nullopt).substr(0, 18), "vorlo bot \u00b7 LIVE\n");
    EXPECT_NE(poll::stop_text(false, true, std::nullopt).find("managed: unknown."),
              std::string::npos);
    EXPECT_EQ(poll::status_text(false, DeskStatusLine{}).find("Bots running: 0\n") != 0, true);
}

TEST_F(TelegramApp, NotifierSendsWhatIsNewAndRetriesAFirstFailure) {
    link_own();
    settle_trade(1, "sl");
    // The link confirmation is the first message, so the trade must be the second. The next tick
    // finds the cursor already past this trade and sends nothing.
    tasks::notifier_tick(*m);
    auto sent = texts_to(42);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1],
              "vorlo bot \u00b7 Paper\nTrade closed: BTCUSDT tradingview long \u00b7 stop loss "
              "\u00b7 net +1.50% (+3.00 USDT)");
    tasks::notifier_tick(*m);
    EXPECT_EQ(texts_to(42).size(), 2u);

    // Telegram refuses the first message: nothing is committed, the line comes again.
    settle_trade(2, "tp");
    tg.rate_limit_next(1, 1);
    tasks::notifier_tick(*m);
    EXPECT_EQ(texts_to(42).size(), 2u);
    EXPECT_EQ(commands::view(*m)["lastError"], "telegramRateLimited");
    // The retry needs no clock advance: the cursor did not move, so the next tick finds the same
    // trade again. Its success also clears the error shown to the user.
    tasks::notifier_tick(*m);
    ASSERT_EQ(texts_to(42).size(), 3u);
    EXPECT_NE(texts_to(42)[2].find("take profit"), std::string::npos);
    EXPECT_TRUE(commands::view(*m)["lastError"].is_null());
    // The cursor was saved: a restart does not send it again.
    make();
    tasks::load(*m);
    ASSERT_TRUE(commands::view(*m)["linked"]);
    tasks::notifier_tick(*m);
    EXPECT_EQ(texts_to(42).size(), 3u);
}

// A message Telegram keeps refusing as such is given up after three rounds,
// so it cannot hold back every later event; a passing trouble is retried.
TEST_F(TelegramApp, NotifierGivesUpAMessageTelegramKeepsRefusing) {
    link_own();
    settle_trade(1, "tp");
    const auto path = "/bot" + kToken + "/sendMessage";
    fakes::ScriptedResponse refused{
        .status = 400, .body = R"({"ok":false,"error_code":400,"description":"Bad Request"})"};
    // Exactly three refusals are queued, one for each round below. A fourth send gets the fake's
    // normal answer, which is what lets trade 2 through.
    for (int i = 0; i < 3; ++i) tg.http().enqueue("POST", path, refused);
    tasks::notifier_tick(*m);
    tasks::notifier_tick(*m);
    // After two refusals the cursor still stands before the trade; the third round moves it to 1
    // although nothing was delivered. The error stays in view, so the loss is not silent.
    EXPECT_EQ(m->with([](Inner& in) { return in.settings.cursors.trade_id; }), 0);
    tasks::notifier_tick(*m);
    EXPECT_EQ(m->with([](Inner& in) { return in.settings.cursors.trade_id; }), 1);
    EXPECT_EQ(commands::view(*m)["lastError"], "telegramChatUnreachable");
    settle_trade(2, "sl");
    tasks::notifier_tick(*m);
    auto sent = texts_to(42);
    ASSERT_EQ(sent.size(), 2u);  // the link confirmation, then trade 2 only
    EXPECT_NE(sent[1].find("stop loss"), std::string::npos);
}

TEST_F(TelegramApp, PushesFollowTheSwitches) {
    link_own();
    // Of the categories just the second, botError, is off, so the first line below is dropped and
    // the second goes out.
    ASSERT_TRUE(commands::telegram_set_prefs(*m, Prefs{true, false, {true, false, true, true}}));
    send_line_for(*m, Category::BotError, "muted", true);
    send_line_for(*m, Category::KillSwitch, "<b>kept</b> as text", true);
    // Sending happens apart from the call, so without the drain the checks below could run before
    // the message has arrived.
    m->pushes->drain();
    auto sent = tg.sent();
    // The tags arrive as typed: the text is sent plain, so a bot name or an error with angle
    // brackets can neither break a message nor format it. The last argument of send_line_for picks
    // the LIVE or Paper heading.
    ASSERT_EQ(sent.back().text, "vorlo bot \u00b7 LIVE\n<b>kept</b> as text");
    EXPECT_TRUE(sent.back().disable_web_page_preview);
    EXPECT_EQ(texts_to(42).size(), 2u);
    auto test = commands::telegram_test(*m);
    ASSERT_TRUE(test) << test.error();
    EXPECT_EQ(texts_to(42).back(),
              "vorlo bot \u00b7 Paper\nTest message. Notifications are on. Commands are off.");
    ASSERT_TRUE(commands::telegram_remove(*m));
    EXPECT_FALSE(commands::view(*m)["tokenSet"]);
    EXPECT_EQ(secrets.size(), 0u);
    auto none = commands::telegram_test(*m);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "telegramNotLinked");  // no token: the official route is tried
}

TEST_F(TelegramApp, ModeAndPrefsRules) {
    // Switching notifications on without a linked chat is refused as a whole: the killSwitch
    // change in the same request is not applied either. Switching them off needs no link, so the
    // next request goes through.
    auto not_linked =
        commands::telegram_set_prefs(*m, Prefs{true, false, {false, true, true, true}});
    ASSERT_FALSE(not_linked);
    EXPECT_EQ(not_linked.error(), "telegramNotLinked");
    EXPECT_TRUE(commands::view(*m)["prefs"]["categories"]["killSwitch"]);
    auto off = commands::telegram_set_prefs(*m, Prefs{false, true, {false, true, true, true}});
    ASSERT_TRUE(off);  // official: the commands switch is not asked for there
    EXPECT_FALSE((*off)["prefs"]["commandsEnabled"]);
    EXPECT_FALSE((*off)["prefs"]["categories"]["killSwitch"]);

    {
        // The outbox has a mutex of its own, separate from the state reached through with(). The
        // test puts in a waiting line, its count and an error by hand, to see that a change of
        // mode clears all three; lines meant for the old route must not go out later.
        std::lock_guard lk(m->outbox_mu);
        m->outbox.push("waiting", m->now());
    }
    m->with([](Inner& in) {
        in.queued = 1;
        in.last_error = "x";
    });
    auto own = commands::telegram_set_mode(*m, Mode::Own);
    ASSERT_TRUE(own) << own.error();
    EXPECT_EQ((*own)["mode"], "own");
    EXPECT_EQ((*own)["official"]["queued"], 0);
    EXPECT_TRUE((*own)["lastError"].is_null());
    EXPECT_TRUE(m->outbox.lines.empty());
    EXPECT_EQ(parse_settings(*stored())->mode, Mode::Own);
    // Choosing the mode already in use is not a change and must not wipe anything, so the error
    // set here survives.
    m->with([](Inner& in) { in.last_error = "kept"; });
    auto same = commands::telegram_set_mode(*m, Mode::Own);
    EXPECT_EQ((*same)["lastError"], "kept");
}

TEST(TelegramRelay, ReplyReaders) {
    using official::error_of;
    // A code in the body is taken if it has the right form; one with an underscore, or one of 41
    // characters, falls back to tgHttp and the status. Without a usable code the status decides. A
    // 401 means an expired session whatever the body says.
    struct Case {
        long status;
        std::string body;
        std::string code;
    } cases[] = {
        {403, R"({"code":"tgBlocked"})", "tgBlocked"},
        {403, R"({"code":"tg_blocked"})", "tgHttp|403"},
        {403, R"({"code":"tg)" + std::string(39, 'x') + "\"}", "tgHttp|403"},
        {400, "", "tgBadText"},
        {409, "<html>", "tgNotLinked"},
        {429, "{}", "tgRateLimited"},
        {502, "{}", "tgSendFailed"},
        {503, "{}", "tgUnavailable"},
        {401, R"({"code":"tgBlocked"})", "sessionExpired"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.status, c.body).code(), c.code) << c.body;

    // A small now makes the expiry easy to follow: without expiresAt the link lasts ten minutes,
    // so 5'000 gives 605'000. With it, ten seconds after the epoch gives 10'000, independent of
    // now.
    const uint64_t now = 5'000;
    auto link = official::parse_link(
        R"({"code":" C1 ","deepLink":"https://t.me/x?start=C1","bot":"@@Official"})", now);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->code, "C1");
    EXPECT_EQ(link->bot, "Official");
    EXPECT_EQ(link->expires_at_ms, now + 600'000);
    auto timed = official::parse_link(
        R"({"code":"C","deepLink":"https://t.me/","expiresAt":"1970-01-01T00:00:10Z"})", now);
    ASSERT_TRUE(timed);
    EXPECT_EQ(timed->expires_at_ms, 10'000u);
    EXPECT_EQ(timed->bot, "QuorvaneOvald_bot");
    // The link is later handed to the opener, so just an https address on Telegram's own host
    // without blanks is accepted. An empty code or a reply that is not an object is turned down in
    // the same way.
    for (const char* bad : {R"({"code":"C","deepLink":"http://t.me/x"})",
                            R"({"code":"C","deepLink":"https://t.me/a b"})",
                            R"({"code":"C","deepLink":"https://evil.example/x"})",
                            R"({"code":"","deepLink":"https://t.me/x"})", "[1]"})
        EXPECT_EQ(official::parse_link(bad, now).error(), "tgBadResponse") << bad;
    // The no-break space is not an ASCII blank and would slip past a check for plain spaces.
    EXPECT_FALSE(official::is_telegram_link("https://t.me/x\u00a0y"));
    // The string "true" is not the boolean and must not count as linked. A label of blanks is
    // treated as no label.
    auto view = official::parse_view(R"({"linked":"true","available":true,"chatLabel":"  "})");
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->linked);
    EXPECT_TRUE(view->available);
    EXPECT_FALSE(view->chat_label);
}

TEST(TelegramRelay, OutboxBounds) {
    Outbox ob;
    // The eleventh line pushes out the oldest, l0, and counts it as dropped, since ten is the
    // limit.
    for (int i = 0; i < 11; ++i) ob.push("l" + std::to_string(i), 1000);
    EXPECT_EQ(ob.lines.size(), 10u);
    EXPECT_EQ(ob.lines.front().first, "l1");
    EXPECT_EQ(ob.dropped, 1u);
    ob.push("young", 2000);
    // The push of "young" had already cost l1, which makes two dropped. The nine lines left from
    // 1000 are now exactly 600'000 ms old and expire, giving 11; "young", at 599'000, stays.
    ob.expire(1000 + 600'000);
    EXPECT_EQ(ob.lines.size(), 1u);
    EXPECT_EQ(ob.dropped, 11u);
    ob.clear();
    EXPECT_EQ(ob.dropped, 0u);
    EXPECT_TRUE(ob.lines.empty());
}

TEST_F(TelegramApp, OfficialRouteLinksDeliversAndKeepsLinesThroughAnOutage) {
    tasks::load(*m);
    ASSERT_EQ(commands::view(*m)["mode"], "official");
    // Signed out for this one call only, with the flag put back before the checks. Being signed
    // out is a normal state, so no check error may be reported for it.
    auto signed_out_status = [&] {
        session.signed_out = true;
        Json v = commands::telegram_status(*m);
        session.signed_out = false;
        return v;
    }();
    EXPECT_FALSE(signed_out_status["official"]["signedIn"]);
    EXPECT_TRUE(signed_out_status["official"]["checkError"].is_null());

    auto linking = commands::telegram_official_link(*m);
    ASSERT_TRUE(linking) << linking.error();
    EXPECT_EQ((*linking)["official"]["linking"]["code"], "LNK1");
    ASSERT_TRUE(commands::telegram_official_open(*m));
    EXPECT_EQ(opener.opened(),
              std::vector<std::string>{"https://t.me/QuorvaneOvald_bot?start=LNK1"});
    svc.tg_link_chat("@ada", 1'700'000'000'000);
    // The chat was linked on the service's side, and the app learns of it by asking. This one
    // status call turns notifications on, clears the pending link and saves the result, which is
    // why opening the link again fails.
    Json linked = commands::telegram_status(*m);
    EXPECT_TRUE(linked["official"]["linked"]);
    EXPECT_EQ(linked["official"]["chatLabel"], "@ada");
    EXPECT_TRUE(linked["prefs"]["enabled"]);
    EXPECT_TRUE(linked["official"]["linking"].is_null());
    EXPECT_EQ(commands::telegram_official_open(*m).error(), "tgLinkExpired");
    EXPECT_TRUE(parse_settings(*stored())->official_linked);

    send_line_for(*m, Category::KillSwitch, "risk alert", false);
    m->pushes->drain();
    EXPECT_EQ(svc.tg_sent(), std::vector<std::string>{"vorlo bot \u00b7 Paper\nrisk alert"});

    // The relay goes down: the lines wait in the outbox.
    svc.tg_set_down(true);
    send_line_for(*m, Category::BotError, "one", true);
    send_line_for(*m, Category::BotError, "two", true);
    // The first line meets the outage, and both end up in the outbox in order, each with the
    // heading it was given when it was made.
    m->pushes->drain();
    Json down = commands::view(*m);
    EXPECT_EQ(down["official"]["queued"], 2);
    EXPECT_TRUE(down["official"]["unavailable"]);
    EXPECT_EQ(down["lastError"], "tgUnavailable");
    // Back up, but the pause still runs: nothing is sent.
    svc.tg_set_down(false);
    // Called with no new lines, this just tries to send what is waiting. The pause after an outage
    // keeps a service that has just failed from being called over and over.
    tasks::queue_official(*m, {});
    EXPECT_EQ(svc.tg_sent().size(), 1u);
    // Thirty seconds are enough to end the pause and far less than the ten minutes after which
    // waiting lines expire.
    clock.advance(30'000);
    tasks::queue_official(*m, {});
    EXPECT_EQ(svc.tg_sent(), (std::vector<std::string>{"vorlo bot \u00b7 Paper\nrisk alert",
                                                       "vorlo bot \u00b7 LIVE\none",
                                                       "vorlo bot \u00b7 LIVE\ntwo"}));
    Json up = commands::view(*m);
    EXPECT_EQ(up["official"]["queued"], 0);
    EXPECT_FALSE(up["official"]["unavailable"]);
    EXPECT_TRUE(up["lastError"].is_null());

    auto test = commands::telegram_test(*m);
    ASSERT_TRUE(test) << test.error();
    EXPECT_EQ(svc.tg_sent().back(), "vorlo bot \u00b7 Paper\nTest message. Notifications are on.");

    auto unlinked = commands::telegram_official_unlink(*m);
    ASSERT_TRUE(unlinked) << unlinked.error();
    EXPECT_FALSE((*unlinked)["official"]["linked"]);
    EXPECT_FALSE((*unlinked)["prefs"]["enabled"]);
    EXPECT_FALSE(parse_settings(*stored())->official_linked);
    // Asks the service again, to show that the link was removed there too. If it were cleared
    // locally alone, this call would bring it back.
    EXPECT_FALSE(commands::telegram_status(*m)["official"]["linked"]);
}

TEST_F(TelegramApp, OfficialNotifierPausesWhileSignedOut) {
    tasks::load(*m);
    // The order matters: ask for a link, let the service record the chat, then ask for the status.
    // Until the last step the app does not know it is linked and the notifier has nowhere to send.
    ASSERT_TRUE(commands::telegram_official_link(*m));
    svc.tg_link_chat("@ada", 1);
    (void)commands::telegram_status(*m);
    settle_trade(1, "tp");
    tasks::notifier_tick(*m);
    ASSERT_EQ(svc.tg_sent().size(), 1u);
    EXPECT_NE(svc.tg_sent()[0].find("Trade closed: BTCUSDT"), std::string::npos);

    session.signed_out = true;
    settle_trade(2, "tp");
    // A tick while signed out marks the route as paused. The trade settled before it is left
    // behind on purpose, so that signing in again does not bring a burst of old news.
    tasks::notifier_tick(*m);
    EXPECT_TRUE(commands::view(*m)["official"]["paused"]);
    session.signed_out = false;
    tasks::notifier_tick(*m);  // resumes from now: the signed-out trade is not sent
    // The second tick shows that the trade was really skipped and not just put off by one round.
    tasks::notifier_tick(*m);
    EXPECT_FALSE(commands::view(*m)["official"]["paused"]);
    EXPECT_EQ(svc.tg_sent().size(), 1u);

    // The service says the chat is gone: the link is forgotten.
    svc.tg_unlink_chat();
    // No status call is needed here: the service's refusal of this push is enough to drop the link
    // and leave the reason in lastError.
    send_line_for(*m, Category::KillSwitch, "x", false);
    m->pushes->drain();
    Json v = commands::view(*m);
    EXPECT_FALSE(v["official"]["linked"]);
    EXPECT_EQ(v["lastError"], "tgNotLinked");
}

}  // namespace
}  // namespace vorlo::telegram
