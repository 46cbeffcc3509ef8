/*
 * Carries out the settings page's Telegram actions: each changes the manager's state under
 * inner_mu, stores what has to survive a restart, and answers with the status view or an error
 * code. Changes that must be stored or undone as a whole go through saved_change. Network requests
 * run without inner_mu, so a command copies what it needs out of the state first, or takes the
 * lock again afterwards to record the reply. Token changes touch the keychain first and the
 * settings second, and the old token goes back if the settings cannot be saved. The registration
 * at the end binds each command name to its function.
 */
#include "telegram/commands.h"

#include <array>

#include "telegram/official.h"
#include "telegram/tasks.h"

namespace vorlo::telegram::commands {

namespace {

std::string on_off(bool b) {
    return b ? "on" : "off";
}

// Runs `change` on the state and writes the settings it leaves, under the
// state lock throughout, so nothing else changes the state in between; a
// refusal of either puts the state back as it was and is the answer.
template <class F>
Result<Json> saved_change(TelegramManager& m, F&& change) {
    // The mutex is not recursive, so `change` must work on the Inner it is given; calling view(m)
    // or m.with() from inside it would deadlock.
    std::lock_guard lk(m.inner_mu);
    // The copy covers the whole Inner, not just the settings, so a refusal also undoes memory-only
    // fields such as epoch, the pending codes and last_error.
    Inner before = m.inner;
    Status st = change(m.inner);
    if (st) st = tasks::save_settings(m, m.inner.settings);
    if (!st) {
        m.inner = std::move(before);
        return Err{st.error()};
    }
    // Built from m.inner directly because the lock is still held; the answer therefore shows
    // exactly the state that was saved.
    return m.inner.view(m.now());
}

// The bot token the keychain held before a change, put back when the
// change was not stored.
void put_token_back(TelegramManager& m, const std::optional<SecretString>& token) {
    if (token)
        (void)m.env.secrets.set(keychain::service(), keychain::kTelegramBotToken, token->view());
    else
        m.env.secrets.remove(keychain::service(), keychain::kTelegramBotToken);
}

// Empties the official queue and the count the view shows of it. The two locks are taken one after
// the other and never nested, so this adds no lock order, but the caller must hold neither.
void clear_outbox(TelegramManager& m) {
    {
        std::lock_guard lk(m.outbox_mu);
        m.outbox.clear();
    }
    std::lock_guard lk(m.inner_mu);
    m.inner.queued = 0;
}

}  // namespace

// Draws random bytes until 8 are accepted and maps each to a letter by its remainder: byte 200
// gives 200 % 31 = 14, which is 'R'. A 16-byte fill is normally enough; if more than 8 of its
// bytes are rejected, the outer loop fills the buffer again.
std::string new_link_code(Random& random) {
    std::string code;
    std::array<uint8_t, 16> buf{};
    while (code.size() < 8) {
        random.fill(buf);
        for (uint8_t b : buf) {
            // 248 = 8 x 31: the bytes above it would favour the first letters.
            if (b >= 248 || code.size() == 8) continue;
            code.push_back(kLinkAlphabet[b % kLinkAlphabet.size()]);
        }
    }
    return code;
}

// Takes inner_mu itself, so code that already holds the lock calls Inner::view instead.
Json view(TelegramManager& m) {
    std::lock_guard lk(m.inner_mu);
    return m.inner.view(m.now());
}

// Own mode answers from memory without a request. Otherwise the relay is asked with no lock held,
// and its reply is merged into the state, which may have changed meanwhile. A failed check is not
// an error of the command: it shows up in the view as signedIn or checkError.
Json telegram_status(TelegramManager& m) {
    if (m.with([](Inner& in) { return in.effective_mode(); }) == Mode::Own) return view(m);
    auto res = official::status(m);
    std::optional<Settings> to_save;
    {
        std::lock_guard lk(m.inner_mu);
        Inner& in = m.inner;
        if (!res) {
            const std::string code = res.error().code();
            if (code == "tgSignedOut") {
                in.signed_in = false;
                in.check_error.reset();
            } else {
                // Any other code counts as signed in, so the page shows a failed check rather than
                // a request to sign in.
                in.signed_in = true;
                in.check_error = code;
            }
        } else {
            in.signed_in = true;
            in.available = res->available;
            in.official_bot = res->bot;
            in.check_error.reset();
            // Compared after the merge so that a status check that changes nothing does not write
            // to the store.
            const Settings before = in.settings;
            if (res->linked) {
                const bool fresh = in.official_linked(res->chat_label, res->linked_at);
                if (fresh && in.effective_mode() == Mode::Official) {
                    // A newly found link starts from the present, so events from before it are not
                    // reported. If that fails the link still stands and the reason is shown as
                    // last_error.
                    if (auto st = tasks::reset_cursors(m, in); !st) {
                        in.last_error = st.error();
                        in.last_error_from_poll = false;
                    }
                }
            } else if (in.settings.official_linked) {
                in.clear_official();
            }
            if (!(in.settings == before)) to_save = in.settings;
        }
    }
    // A failed save is not the page's concern here; the next save carries it.
    if (to_save) (void)tasks::save_settings(m, *to_save);
    return view(m);
}

// Both modes' pending codes and the last error belong to the mode being left, so they are dropped.
// The stored mode is compared, not the effective one: with no mode chosen yet, picking the one
// already in effect is still saved.
Result<Json> telegram_set_mode(TelegramManager& m, Mode mode) {
    if (m.with([&](Inner& in) { return in.settings.mode == mode; })) return view(m);
    VORLO_TRY(saved_change(m, [&](Inner& in) -> Status {
        in.settings.mode = mode;
        in.linking.reset();
        in.official_linking.reset();
        in.last_error.reset();
        if (auto st = tasks::reset_cursors(m, in); !st) {
            // reset_cursors raises epoch only when it succeeds, so a failure raises it here. The
            // lambda still returns success, which keeps the mode change even though the cursors
            // could not be moved.
            ++in.epoch;
            in.last_error = st.error();
            in.last_error_from_poll = false;
        }
        return {};
    }));
    // Done only once the new mode is stored, and before the view is built, so that the answer
    // shows an empty queue.
    clear_outbox(m);
    return view(m);
}

// Commands exist only for the own bot, so in official mode the stored commands setting is kept
// whatever the page sent. Switching anything on needs a link: in own mode with no chat, enabled
// off and commands on still gives telegramNotLinked. Switching everything off works without one.
Result<Json> telegram_set_prefs(TelegramManager& m, const Prefs& prefs) {
    return saved_change(m, [&](Inner& in) -> Status {
        const Mode mode = in.effective_mode();
        bool enabled = prefs.enabled;
        const bool commands =
            mode == Mode::Own ? prefs.commands_enabled : in.settings.commands_enabled;
        const bool asks =
            mode == Mode::Own ? (prefs.enabled || prefs.commands_enabled) : prefs.enabled;
        if (asks) {
            const bool linked =
                mode == Mode::Own ? in.settings.chat_id.has_value() : in.settings.official_linked;
            if (!linked) return Err{"telegramNotLinked"};
            // Only the step from off to on moves the cursors; saving other preferences while
            // already enabled must not skip events that are still to be reported.
            if (prefs.enabled && !in.settings.enabled) VORLO_TRY(tasks::reset_cursors(m, in));
        } else {
            enabled = false;
        }
        in.settings.enabled = enabled;
        in.settings.commands_enabled = commands;
        in.settings.categories = prefs.categories;
        return {};
    });
}

// Proves the token with getMe before anything is stored, so a token Telegram refuses leaves both
// the keychain and the state as they were.
Result<Json> telegram_set_token(TelegramManager& m, std::string& text) {
    auto parsed = parse_bot_token(text);
    // Wiped before the parse result is looked at, so a malformed token is cleared from the
    // caller's string too.
    wipe_std_string(text);
    if (!parsed) return Err{parsed.error()};
    SecretString token = std::move(*parsed);
    VORLO_ASSIGN_OR_RETURN(auto me,
                           m.own.api.call(token, "getMe", Json::object(), kRequestTimeout));
    const auto* user = me.find("username");
    if (!user || !user->is_string()) return Err{"telegramBadResponse"};
    // Read before the overwrite below; it is what put_token_back restores when the settings cannot
    // be saved.
    const auto previous = tasks::read_token(m.env.secrets);
    if (!m.env.secrets.set(keychain::service(), keychain::kTelegramBotToken, token.view()))
        return Err{"telegramKeychainFailed"};
    auto out = saved_change(m, [&](Inner& in) -> Status {
        // A chat is linked to one bot, so a different token drops the link, while entering the
        // same token again keeps it. The comparison has to come before the token is moved into the
        // state.
        if (!in.token || !(*in.token == token)) in.clear_link();
        in.set_token(std::move(token));
        in.settings.bot_username = user->s;
        in.last_error.reset();
        return {};
    });
    if (!out) put_token_back(m, previous);
    return out;
}

// The code lives in memory only and replaces an earlier one, which stops being valid. It runs out
// after kLinkCodeMs, ten minutes.
Result<Json> telegram_link_code(TelegramManager& m) {
    std::lock_guard lk(m.inner_mu);
    Inner& in = m.inner;
    if (!in.token) return Err{"telegramNoToken"};
    const uint64_t now = m.now();
    in.linking = Linking{new_link_code(m.env.random), now + kLinkCodeMs};
    return in.view(now);
}

Result<Json> telegram_start_over(TelegramManager& m) {
    // save_settings refuses while this flag is set, so it is cleared before the save and put back
    // if the save fails.
    const bool unreadable = m.unreadable.exchange(false);
    auto out = saved_change(m, [](Inner& in) -> Status {
        in.unreadable_note.reset();
        in.last_error.reset();
        return {};
    });
    if (!out) m.unreadable.store(unreadable);
    return out;
}

// The chosen mode is left alone. Where none is stored, losing the token makes official the
// effective mode.
Result<Json> telegram_remove(TelegramManager& m) {
    const auto previous = tasks::read_token(m.env.secrets);
    m.env.secrets.remove(keychain::service(), keychain::kTelegramBotToken);
    auto out = saved_change(m, [](Inner& in) -> Status {
        in.set_token(std::nullopt);
        in.clear_link();
        in.settings.bot_username.reset();
        in.last_error.reset();
        in.last_sent_at.reset();
        return {};
    });
    if (!out) put_token_back(m, previous);
    return out;
}

// Sends even when notifications are off, since the text reports that setting; only a link is
// required, and in own mode a token as well.
Result<Json> telegram_test(TelegramManager& m) {
    Mode mode;
    SecretString token;
    int64_t chat_id = 0;
    bool enabled = false;
    bool commands = false;
    {
        // Everything the send needs is copied here and the lock released, because the send waits
        // on the network and its outcome handler takes inner_mu again.
        std::lock_guard lk(m.inner_mu);
        Inner& in = m.inner;
        mode = in.effective_mode();
        if (mode == Mode::Own) {
            if (!in.token) return Err{"telegramNoToken"};
            if (!in.settings.chat_id) return Err{"telegramNotLinked"};
            token = *in.token;
            chat_id = *in.settings.chat_id;
            commands = in.settings.commands_enabled;
        } else if (!in.settings.official_linked) {
            return Err{"telegramNotLinked"};
        }
        enabled = in.settings.enabled;
    }
    const std::string header = message_header(live_now(m));
    if (mode == Mode::Own) {
        const std::string text = header + "\nTest message. Notifications are " + on_off(enabled) +
                                 ". Commands are " + on_off(commands) + ".";
        VORLO_TRY(tasks::send(m.own, token, chat_id, text));
        return view(m);
    }
    const std::string text = header + "\nTest message. Notifications are " + on_off(enabled) + ".";
    auto sent = tasks::official_send(m, text);
    std::optional<Settings> to_save;
    std::string code;
    {
        std::lock_guard lk(m.inner_mu);
        Inner& in = m.inner;
        if (sent) {
            in.last_sent_at = m.now();
            in.blocked = false;
            in.unavailable = false;
            in.last_error.reset();
        } else {
            code = sent.error().code();
            // Assigned on every failure, so a different error also ends an earlier unavailable
            // state.
            in.unavailable = code == "tgUnavailable";
            // The relay no longer knows the link, so the local one is dropped and stored as well;
            // otherwise the page would go on showing it.
            if (code == "tgNotLinked") {
                in.clear_official();
                to_save = in.settings;
            }
            if (code == "tgBlocked") in.blocked = true;
        }
    }
    if (to_save) VORLO_TRY(tasks::save_settings(m, *to_save));
    if (!sent) return Err{code};
    return view(m);
}

Result<Json> telegram_official_link(TelegramManager& m) {
    if (m.with([](Inner& in) { return in.effective_mode(); }) == Mode::Own)
        return Err{"tgNotOfficial"};
    auto reply = official::link(m);
    if (!reply) return Err{reply.error().code()};
    {
        std::lock_guard lk(m.inner_mu);
        // The bot name is copied before the reply is moved from on the next line.
        m.inner.official_bot = reply->bot;
        m.inner.official_linking = std::move(*reply);
        m.inner.signed_in = true;
    }
    return view(m);
}

Result<Json> telegram_official_open(TelegramManager& m) {
    std::string link;
    {
        std::lock_guard lk(m.inner_mu);
        const auto& p = m.inner.official_linking;
        // The link must be pending, unexpired and accepted by is_telegram_link before it reaches
        // the system opener. It is copied out so that the opener runs without the lock.
        if (!p || m.now() >= p->expires_at_ms || !official::is_telegram_link(p->deep_link))
            return Err{"tgLinkExpired"};
        link = p->deep_link;
    }
    // The opener hands the link over as one argument, never through a shell.
    if (!m.env.opener || !m.env.opener->open(link)) return Err{"tgOpenFailed"};
    return view(m);
}

// The relay is asked first; if it refuses, the local link stays, so the two do not drift apart.
Result<Json> telegram_official_unlink(TelegramManager& m) {
    auto res = official::unlink(m);
    if (!res) return Err{res.error().code()};
    VORLO_TRY(saved_change(m, [](Inner& in) -> Status {
        in.clear_official();
        in.last_error.reset();
        return {};
    }));
    clear_outbox(m);
    return view(m);
}

void register_telegram_commands(cmd::Registry& r, TelegramManager& m) {
    // Handlers keep a reference to the manager, so it must outlive the registry's use of them.
    // telegram_status returns Json rather than Result<Json>, does not fit this function pointer,
    // and is registered by hand.
    auto plain = [&r, &m](std::string_view name, Result<Json> (*fn)(TelegramManager&)) {
        r.add(name, [&m, fn](const cmd::Args&) -> Result<Json> { return fn(m); });
    };
    r.add("telegram_status", [&m](const cmd::Args&) -> Result<Json> { return telegram_status(m); });
    r.add("telegram_set_mode", [&m](const cmd::Args& args) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto mode, args.req<Mode>("mode"));
        return telegram_set_mode(m, mode);
    });
    r.add("telegram_set_prefs", [&m](const cmd::Args& args) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto prefs, args.req<Prefs>("prefs"));
        return telegram_set_prefs(m, prefs);
    });
    r.add("telegram_set_token", [&m](const cmd::Args& args) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto token, args.req<std::string>("token"));
        return telegram_set_token(m, token);
    });
    plain("telegram_link_code", telegram_link_code);
    plain("telegram_start_over", telegram_start_over);
    plain("telegram_remove", telegram_remove);
    plain("telegram_test", telegram_test);
    plain("telegram_official_link", telegram_official_link);
    plain("telegram_official_open", telegram_official_open);
    plain("telegram_official_unlink", telegram_official_unlink);
}

}  // namespace vorlo::telegram::commands
