/*
 * Keeps the Telegram feature's state and connects it to the senders, the settings store and the
 * app's data. At start-up load fills Inner from the keychain and the store; afterwards Inner's own
 * methods keep the link, mode and preference fields consistent with each other. The manager's
 * callbacks feed send outcomes into Inner and let the push sender pick a route from it, both under
 * inner_mu. The task functions save the settings and gather a Snapshot, which reset_cursors uses
 * to move the notifier to the present. Inner's methods take no lock themselves, so their callers
 * hold inner_mu.
 */
#include "telegram/manager.h"

#include <algorithm>
#include <map>

#include "platform/http.h"
#include "telegram/official.h"

namespace vorlo::telegram {

namespace {

// An unset value becomes JSON null, so the key stays in the view rather than disappearing.
template <class T>
Json opt(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

std::shared_ptr<http::Transport> relay_transport(const TelegramEnv& env) {
    if (env.relay_transport) return env.relay_transport;
    return std::make_shared<http::Client>(
        http::ClientOptions{.total_timeout = std::chrono::milliseconds(10'000)});
}

}  // namespace

// The newest lines win: an eleventh line pushes out the oldest, and dropped goes up by one.
void Outbox::push(std::string text, uint64_t queued_at_ms) {
    lines.emplace_back(std::move(text), queued_at_ms);
    while (lines.size() > kMaxLines) {
        lines.pop_front();
        ++dropped;
    }
}

// A line goes as soon as it is exactly kMaxAgeMs old: one queued at 1,000,000 is removed when now
// reaches 1,600,000. Removed lines are added to dropped, together with those push discarded.
void Outbox::expire(uint64_t now_ms) {
    const size_t before = lines.size();
    std::erase_if(lines, [&](const auto& l) { return l.second + kMaxAgeMs <= now_ms; });
    dropped += before - lines.size();
}

// Also lifts a pause and forgets the dropped count. Inner::queued is a separate number under
// another lock and has to be reset by the caller.
void Outbox::clear() {
    lines.clear();
    paused_until_ms = 0;
    dropped = 0;
}

// A stored choice wins over the token: own mode stays own even after its token was removed.
Mode Inner::effective_mode() const {
    if (settings.mode) return *settings.mode;
    return token ? Mode::Own : Mode::Official;
}

// Forgets the own bot's chat and everything that depended on it, including both switches, which
// need a link to be on. The token and the bot's name stay; callers change those themselves.
void Inner::clear_link() {
    settings.chat_id.reset();
    settings.chat_label.reset();
    settings.enabled = false;
    settings.commands_enabled = false;
    // Update ids are counted per bot, so an offset left from one bot would make no sense for the
    // next.
    settings.update_offset = 0;
    linking.reset();
    watch = Watch{};
    ++epoch;
}

void Inner::clear_official() {
    settings.official_linked = false;
    settings.official_chat_label.reset();
    settings.official_linked_at.reset();
    official_linking.reset();
    blocked = false;
    // The enabled switch is shared by both modes, so losing the official link turns it off only
    // when official mode is the one in effect; own-bot notifications go on.
    if (effective_mode() == Mode::Official) settings.enabled = false;
    ++epoch;
}

// For a link already known, only the label and time are refreshed, so a repeated status check does
// not switch notifications back on after the user turned them off. A new link enables them in
// official mode, and the caller is then expected to move the cursors.
bool Inner::official_linked(std::optional<std::string> label, std::optional<uint64_t> linked_at) {
    const bool was = settings.official_linked;
    settings.official_linked = true;
    settings.official_chat_label = std::move(label);
    settings.official_linked_at = linked_at;
    official_linking.reset();
    if (was) return false;
    blocked = false;
    if (effective_mode() == Mode::Official) settings.enabled = true;
    ++epoch;
    return true;
}

void Inner::set_token(std::optional<SecretString> t) {
    // The old token's buffer is wiped by its own destructor.
    token = std::move(t);
}

// The view borrows a pointer to the token, so it may be used only while inner_mu is held and the
// token has not been replaced.
PushView Inner::push_view() const {
    return PushView{.enabled = settings.enabled,
                    .mode = settings.mode,
                    .token = token ? &*token : nullptr,
                    .chat_id = settings.chat_id,
                    .official_linked = settings.official_linked,
                    .blocked = blocked,
                    .categories = settings.categories};
}

// Reports only whether a token is set, never the token itself. Expired codes are left out by
// comparing with `now`; the method is const and does not remove them.
Json Inner::view(uint64_t now) const {
    Json official = Json::object();
    official["bot"] = official_bot ? *official_bot : std::string(kDefaultOfficialBot);
    official["available"] = opt(available);
    official["signedIn"] = opt(signed_in);
    official["linked"] = settings.official_linked;
    official["chatLabel"] = opt(settings.official_chat_label);
    official["linkedAt"] = opt(settings.official_linked_at);
    // A pending official code is also hidden once the link exists.
    if (official_linking && official_linking->expires_at_ms > now && !settings.official_linked) {
        Json l = Json::object();
        l["code"] = official_linking->code;
        l["expiresAtMs"] = official_linking->expires_at_ms;
        l["bot"] = official_linking->bot;
        official["linking"] = std::move(l);
    } else {
        official["linking"] = nullptr;
    }
    official["blocked"] = blocked;
    official["paused"] = paused;
    official["unavailable"] = unavailable;
    official["queued"] = queued;
    official["checkError"] = opt(check_error);

    Json j = Json::object();
    j["mode"] = effective_mode();
    j["official"] = std::move(official);
    j["tokenSet"] = token.has_value();
    j["botUsername"] = opt(settings.bot_username);
    j["linked"] = settings.chat_id.has_value();
    j["chatLabel"] = opt(settings.chat_label);
    if (linking && linking->expiry_ms > now) {
        Json l = Json::object();
        l["code"] = linking->code;
        l["expiresAtMs"] = linking->expiry_ms;
        j["linking"] = std::move(l);
    } else {
        j["linking"] = nullptr;
    }
    // Filled by position: the first two are both booleans, so swapping them would compile and
    // silently exchange the switches.
    j["prefs"] = Prefs{settings.enabled, settings.commands_enabled, settings.categories};
    j["lastError"] = opt(last_error);
    j["lastSentAt"] = opt(last_sent_at);
    // Unlike the other keys, this one is present only when there is a note.
    if (unreadable_note) j["settingsUnreadable"] = *unreadable_note;
    return j;
}

// The initialisers read env, not env_in, which has already been moved from. They also rely on env
// being declared before own and relay_client, because members are built in declaration order.
TelegramManager::TelegramManager(TelegramEnv env_in)
    : env(std::move(env_in)),
      own(env.bot_api_base, env.clock, env.sleeper, env.bot_transport),
      relay_client(relay_transport(env)) {
    // Takes inner_mu, so an own-bot send must not be started while that lock is held.
    own.on_outcome = [this](const Status& st, uint64_t at) {
        std::lock_guard lk(inner_mu);
        if (st) {
            inner.last_sent_at = at;
            // A successful send proves nothing about polling, so an error that came from a poll
            // stays.
            if (inner.last_error && !inner.last_error_from_poll) inner.last_error.reset();
        } else {
            inner.last_error = st.error();
            inner.last_error_from_poll = false;
        }
    };
    pushes = std::make_unique<PushSender>(
        own,
        [this](Category c) {
            std::lock_guard lk(inner_mu);
            // The route is chosen before the lock is released, while the token pointer in the push
            // view is still valid.
            return choose_route(inner.push_view(), c);
        },
        [this](std::vector<std::string> lines) { tasks::queue_official(*this, std::move(lines)); });
}

TelegramManager::~TelegramManager() {
    // The push sender's callbacks use the state and the outbox through `this`, so it goes first,
    // while all other members are still alive.
    pushes.reset();
}

// Without a source the answer is false.
bool live_now(const TelegramManager& m) {
    const auto& f = m.env.sources.live_exposure;
    return f && f();
}

void send_line_for(TelegramManager& m, Category category, std::string_view text, bool live) {
    // The call with a PushSender is the overload for the sender itself, not a recursion.
    if (m.pushes) send_line_for(*m.pushes, category, text, live);
}

namespace tasks {

std::optional<SecretString> read_token(SecretStore& secrets) {
    auto raw = secrets.get(keychain::service(), keychain::kTelegramBotToken);
    if (!raw) return std::nullopt;
    auto parsed = parse_bot_token(*raw);
    // The raw text is wiped whether or not it parsed; only the SecretString leaves this function.
    wipe_std_string(*raw);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

// Ends in one of three ways: stored settings are used, nothing stored gives defaults, or a failure
// sets a note and blocks saving. In the last case the defaults serve in memory only, and the token
// is still loaded.
void load(TelegramManager& m) {
    auto token = read_token(m.env.secrets);
    Settings settings;
    std::optional<std::string> note;
    const auto& dir = m.env.data_dir.path();
    if (!dir) {
        note = "";
    } else if (auto stored = m.env.store.get_meta(*dir, std::string(kSettingsKey)); !stored) {
        note = "";
    } else if (*stored) {
        if (auto parsed = parse_settings(**stored)) {
            settings = std::move(*parsed);
        } else {
            // The text that could not be parsed is copied under a key carrying the current time,
            // so a later copy does not replace an earlier one.
            const std::string copy_key =
                std::string(kSettingsKey) + ".unreadable." + std::to_string(m.now());
            note = m.env.store.set_meta(*dir, copy_key, **stored) ? copy_key : std::string();
        }
    }
    if (note) {
        // From here save_settings refuses, so the defaults in memory cannot overwrite the stored
        // value until telegram_start_over clears the flag.
        m.unreadable.store(true);
        if (m.env.push_skip)
            m.env.push_skip("\u2014", "telegramSettingsUnreadable",
                            note->empty() ? std::nullopt : std::optional<std::string>(*note));
    } else if (!settings.mode) {
        // Fixing the mode now means that adding or removing a token later does not switch it
        // unasked. It is skipped after a failed read, when the missing mode says nothing about
        // what was chosen.
        settings.mode = token ? Mode::Own : Mode::Official;
        // A failure here is mended by the next save.
        (void)save_settings(m, settings);
    }
    // Taken only now, so no keychain or store access above runs under the lock.
    std::lock_guard lk(m.inner_mu);
    m.inner.set_token(std::move(token));
    m.inner.settings = std::move(settings);
    m.inner.unreadable_note = std::move(note);
}

// Takes no lock: callers pass either the live settings with inner_mu held or a copy of their own.
Status save_settings(TelegramManager& m, const Settings& s) {
    if (m.unreadable.load()) return Err{"tgSettingsUnreadable"};
    const auto& dir = m.env.data_dir.path();
    if (!dir) return Err{"appDataDirUnavailable"};
    std::string text;
    try {
        // An exception from building the text becomes an error code, so callers such as
        // saved_change can roll back in the usual way.
        text = settings_text(s);
    } catch (...) {
        return Err{"storeWriteFailed"};
    }
    return m.env.store.set_meta(*dir, std::string(kSettingsKey), text);
}

// The snapshot comes first, so on failure `in` is unchanged and epoch does not rise. Its sources
// run while the caller holds inner_mu, so none of them may take that lock.
Status reset_cursors(TelegramManager& m, Inner& in) {
    VORLO_ASSIGN_OR_RETURN(auto snap, snapshot(m));
    auto [cursors, watch] = notify::reset(snap);
    in.settings.cursors = std::move(cursors);
    in.watch = std::move(watch);
    ++in.epoch;
    return {};
}

// from_poll decides whether a later successful send may clear this error.
void set_error(TelegramManager& m, std::string code, bool from_poll) {
    std::lock_guard lk(m.inner_mu);
    m.inner.last_error = std::move(code);
    m.inner.last_error_from_poll = from_poll;
}

// A live bot makes all its cycles live. For other bots only the mirrored ones are: with ("b1", 3)
// mirrored and b1 not in live_ids, cycle 3 is live and cycle 4 is paper.
bool is_live_cycle(const std::set<std::string>& live_ids,
                   const std::set<std::pair<std::string, uint32_t>>& mirrored,
                   const std::string& bot_id, uint32_t seq) {
    return live_ids.count(bot_id) || mirrored.count({bot_id, seq});
}

// Runs two queries with opposite filters, so a cycle lands in only one list and many live cycles
// cannot crowd out the paper ones.
Result<std::pair<std::vector<store::strategy::ClosedCycleRow>, std::vector<LiveCycle>>>
closed_cycles(store::Db& db, const std::set<std::string>& live_ids, const MirrorReads& mirror) {
    std::set<std::pair<std::string, uint32_t>> mirrored;
    if (mirror.mirrored) {
        VORLO_ASSIGN_OR_RETURN(mirrored, mirror.mirrored(db));
    }
    auto live = [&](const std::string& id, uint32_t seq) {
        return is_live_cycle(live_ids, mirrored, id, seq);
    };
    VORLO_ASSIGN_OR_RETURN(auto paper, store::strategy::recent_closed_cycles_where(
                                           db, 100, [&](const std::string& id, uint32_t seq) {
                                               return !live(id, seq);
                                           }));
    VORLO_ASSIGN_OR_RETURN(auto live_rows,
                           store::strategy::recent_closed_cycles_where(db, 100, live));
    // Grouped by bot so that the mirror is asked once per bot, not once per cycle.
    std::map<std::string, std::vector<uint32_t>> by_bot;
    for (const auto& r : live_rows) by_bot[r.bot_id].push_back(r.seq);
    std::map<std::pair<std::string, uint32_t>, RealSide> real;
    if (mirror.real_cycles_of) {
        for (const auto& [id, seqs] : by_bot) {
            VORLO_ASSIGN_OR_RETURN(auto cycles, mirror.real_cycles_of(db, id, seqs));
            for (const auto& c : cycles) real[{id, c.seq}] = RealSide{c.net_usdt, c.closed};
        }
    }
    std::vector<LiveCycle> out;
    out.reserve(live_rows.size());
    for (auto& r : live_rows) {
        LiveCycle lc{std::move(r), std::nullopt};
        // Looks up through lc.row, since r has been moved from. A cycle without a mirror record
        // keeps an empty real side.
        if (auto it = real.find({lc.row.bot_id, lc.row.seq}); it != real.end())
            lc.real = it->second;
        out.push_back(std::move(lc));
    }
    return std::make_pair(std::move(paper), std::move(out));
}

// Archived bots are left out even when dead.
std::vector<DeadBot> dead_bots_of(const std::vector<StrategyBotInfo>& bots,
                                  const std::set<std::string>& live_ids) {
    std::vector<DeadBot> out;
    for (const auto& b : bots) {
        if (!b.dead || b.archived) continue;
        DeadBot d{b.id, b.name, b.grid ? "grid" : "dca", std::nullopt, live_ids.count(b.id) > 0};
        d.reason = b.dead_reason;
        out.push_back(std::move(d));
    }
    return out;
}

// A missing source leaves its field at zero, false or empty, while a failed store read ends the
// whole snapshot, so a caller never works from partial trades or cycles.
Result<Snapshot> snapshot(TelegramManager& m) {
    const auto& src = m.env.sources;
    const auto& dir = m.env.data_dir.path();
    if (!dir) return Err{"appDataDirUnavailable"};
    Snapshot s;
    VORLO_ASSIGN_OR_RETURN(s.trades, m.env.store.list_trades(*dir, 200));
    std::set<std::string> live_ids;
    if (src.stored_live_ids) {
        // When the ids cannot be had the set stays empty, and only the mirror can then mark a
        // cycle as live.
        if (auto ids = src.stored_live_ids()) live_ids = std::move(*ids);
    }
    VORLO_ASSIGN_OR_RETURN(auto cycles, m.env.store.strategy(*dir, [&](store::Db& db) {
        return closed_cycles(db, live_ids, src.mirror);
    }));
    s.paper_cycles = std::move(cycles.first);
    s.live_cycles = std::move(cycles.second);
    if (src.strategy_bots) {
        s.dead_bots = dead_bots_of(src.strategy_bots(), live_ids);
        for (const auto& b : src.strategy_bots())
            if (b.stop_pause_seq) s.paused_after.insert({b.id, *b.stop_pause_seq});
    }
    s.now_ms = m.now();
    s.live_exposure = src.live_exposure && src.live_exposure();
    s.testnet = src.testnet && src.testnet();
    if (src.skips) s.skips = src.skips();
    const uint64_t kill_day = src.kill_day ? src.kill_day() : 0;
    // Integer division cuts the time down to the start of the UTC day: 200,000,000 / 86,400,000 is
    // 2, giving 172,800,000. The kill switch counts as tripped today only if its recorded day
    // start equals this value.
    const uint64_t day_start = m.now() / 86'400'000 * 86'400'000;
    s.kill_tripped_today = kill_day != 0 && kill_day == day_start;
    s.daily_loss_pct = src.daily_loss_pct ? src.daily_loss_pct() : 0;
    s.breaker_tripped = src.breaker_tripped && src.breaker_tripped();
    s.portfolio_dd_pct = src.portfolio_dd_pct ? src.portfolio_dd_pct() : 0;
    if (src.foreign_fills) s.foreign_fills = src.foreign_fills();
    return s;
}

}  // namespace tasks

}  // namespace vorlo::telegram
