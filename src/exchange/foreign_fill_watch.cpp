/*
 * Runs the foreign-fill scan at an interval and keeps its state across restarts. spawn loads the
 * stored state, installs the own-order book with its save callback and then starts the timer,
 * whose tick takes a copy of the cursor from pass_start, scans without holding a lock and hands
 * the outcome to pass_end. state_mu_ guards the stored state and watching_mu_ the watching flag;
 * the two are not held together. New alarms are saved with the cursor, and a pass that adds one
 * also calls the stop_opening hook.
 */
#include "exchange/foreign_fill_watch.h"

#include "platform/text.h"

namespace vorlo::exchange {

namespace {

// An absent value becomes null, so the key is present in the output either way.
Json opt_json(const std::optional<uint64_t>& v) {
    return v ? Json(*v) : Json(nullptr);
}
Json opt_json(const std::optional<std::string>& v) {
    return v ? Json(*v) : Json(nullptr);
}

Json alarms_json(const std::vector<ForeignFill>& alarms) {
    Json a = Json::array();
    for (const auto& f : alarms) a.push_back(to_json(f));
    return a;
}

// A stored value that does not read is kept aside under its key followed by
// ".unreadable." and the time, so nothing replaces it unseen. False when the
// copy could not be written.
bool keep_aside(const WatchStore& where, const std::filesystem::path& dir, const char* key,
                const std::string& text) {
    std::string aside = std::string(key) + ".unreadable." + std::to_string(wall_ms(where.clock));
    return where.store.set_meta(dir, aside, text).ok();
}

}  // namespace

Json to_json(const WatchState& s) {
    Json j = Json::object();
    j["enabled"] = s.enabled;
    j["cursor"] = to_json(s.cursor);
    j["alarms"] = alarms_json(s.alarms);
    j["lastCheckMs"] = opt_json(s.lastCheckMs);
    j["lastError"] = opt_json(s.lastError);
    return j;
}

// The names and their number match to_json above; a field added there belongs here too, and in the
// count given to array_form.
Status read_json(const json::Ctx& c, const json::Value& v, WatchState& s) {
    json::ObjectReader rd(c, v, "WatchState");
    rd.def("enabled", s.enabled)
        .def("cursor", s.cursor)
        .def("alarms", s.alarms)
        .opt("lastCheckMs", s.lastCheckMs)
        .opt("lastError", s.lastError)
        .array_form(5);
    return rd.finish();
}

Json to_json(const ForeignFillView& v) {
    Json j = Json::object();
    j["liveBuild"] = v.liveBuild;
    j["enabled"] = v.enabled;
    j["watching"] = v.watching;
    j["lastCheckMs"] = opt_json(v.lastCheckMs);
    j["lastError"] = opt_json(v.lastError);
    j["alarms"] = alarms_json(v.alarms);
    return j;
}

// Turns a scan error into the short code kept as lastError. Refusals carry the exchange's number,
// for example "binanceRefused-2015"; the other kinds have fixed texts.
std::string error_code(const BinanceKeyCheckError& e) {
    switch (e.kind) {
        case ErrKind::InvalidCredentials:
        case ErrKind::Rejected:
            return "binanceRefused" + std::to_string(e.code);
        case ErrKind::NetworkUnavailable:
            return "binanceUnreachable";
        case ErrKind::RateLimited:
            return "binanceRateLimited";
        case ErrKind::Unknown:
            return "binanceUnconfirmed";
    }
    // Reached only by a value outside the enumerators; the switch has no default.
    return "binanceUnconfirmed";
}

// Appends the fills not yet listed, comparing symbol and trade id together, and returns whether
// any was new. A repeat within fills is caught too, since each is compared with what was just
// added.
bool add_alarms(WatchState& state, const std::vector<ForeignFill>& fills) {
    bool added = false;
    for (const auto& f : fills) {
        bool known = false;
        for (const auto& a : state.alarms)
            if (a.symbol == f.symbol && a.tradeId == f.tradeId) {
                known = true;
                break;
            }
        if (known) continue;
        state.alarms.push_back(f);
        added = true;
    }
    // Drops the oldest from the front: with three more than kMaxAlarms the first three go.
    if (state.alarms.size() > kMaxAlarms)
        state.alarms.erase(
            state.alarms.begin(),
            state.alarms.begin() + static_cast<std::ptrdiff_t>(state.alarms.size() - kMaxAlarms));
    return added;
}

// Takes the state as a parameter so that callers can write a changed copy before adopting it. The
// callers here hold state_mu_, which keeps writes in the same order as the changes.
Status ForeignFillManager::save_locked(const WatchStore& where, const WatchState& state) const {
    const auto& dir = where.data_dir.path();
    if (!dir) return Err{dir.error()};
    return where.store.set_meta(*dir, kWatchStateMetaKey, to_json(state).dump());
}

ForeignFillView ForeignFillManager::view() const {
    ForeignFillView v;
    {
        std::lock_guard lk(state_mu_);
        v.enabled = state_.enabled;
        v.lastCheckMs = state_.lastCheckMs;
        v.lastError = state_.lastError;
        v.alarms = state_.alarms;
    }
    // Taken after state_mu_ is released, so the flag may be slightly newer than the fields above.
    std::lock_guard lk(watching_mu_);
    v.watching = watching_;
    return v;
}

std::vector<ForeignFill> ForeignFillManager::alarms() const {
    std::lock_guard lk(state_mu_);
    return state_.alarms;
}

bool ForeignFillManager::enabled() const {
    std::lock_guard lk(state_mu_);
    return state_.enabled;
}

WatchState ForeignFillManager::state() const {
    std::lock_guard lk(state_mu_);
    return state_;
}

// Clears a copy, saves it and only then adopts it: if the save fails, the alarms stay in memory
// too. The cursor keeps its seen list, so acknowledged fills are not reported again. The inner
// block releases state_mu_ before view() takes it.
Result<ForeignFillView> ForeignFillManager::ack(const WatchStore& where) {
    {
        std::lock_guard lk(state_mu_);
        WatchState next = state_;
        next.alarms.clear();
        VORLO_TRY(save_locked(where, next));
        state_ = std::move(next);
    }
    return view();
}

Result<ForeignFillView> ForeignFillManager::set_enabled(const WatchStore& where, bool on) {
    {
        std::lock_guard lk(state_mu_);
        WatchState next = state_;
        // Only the change from off to on resets the cursor, so the next pass starts from its own
        // time and not from where the watch once stopped. Switching on again while already on
        // keeps the position; alarms stay in either case.
        if (on && !next.enabled) {
            next.cursor = ScanCursor{};
            next.lastError.reset();
        }
        next.enabled = on;
        VORLO_TRY(save_locked(where, next));
        state_ = std::move(next);
    }
    return view();
}

// Leaves the default state in place when there is no data directory, nothing stored or nothing
// readable.
void ForeignFillManager::load(const WatchStore& where) {
    const auto& dir = where.data_dir.path();
    if (!dir) return;
    auto text = where.store.get_meta(*dir, kWatchStateMetaKey);
    if (!text || !*text) return;
    auto state = json::read_text<WatchState>(**text);
    if (!state) {
        // Kept aside before any save can replace it.
        (void)keep_aside(where, *dir, kWatchStateMetaKey, **text);
        return;
    }
    std::lock_guard lk(state_mu_);
    state_ = std::move(*state);
}

// Hands out copies, so the scan's network requests run without the lock and the page can read the
// state meanwhile.
std::pair<bool, ScanCursor> ForeignFillManager::pass_start() const {
    std::lock_guard lk(state_mu_);
    return {state_.enabled, state_.cursor};
}

bool ForeignFillManager::pass_end(const WatchStore& where, ScanCursor cursor, uint64_t now_ms,
                                  const ScanResult& result) {
    std::lock_guard lk(state_mu_);
    // The watch was switched off while the scan ran; its cursor and fills are dropped, and false
    // keeps tick from acting on them.
    if (!state_.enabled) return false;
    state_.cursor = std::move(cursor);
    state_.lastCheckMs = now_ms;
    state_.lastError =
        result.error ? std::optional<std::string>(error_code(*result.error)) : std::nullopt;
    bool added = add_alarms(state_, result.fills);
    (void)save_locked(where, state_);  // the next pass writes again
    return added;
}

void ForeignFillManager::set_watching(bool on) {
    std::lock_guard lk(watching_mu_);
    watching_ = on;
}

// One pass, run only with the watch enabled and a trade-only Binance key at hand; otherwise it
// just shows as not watching. An error inside the scan still goes through pass_end, so fills found
// before it count.
void tick(const WatchDeps& d) {
    auto [enabled, cursor] = d.manager.pass_start();
    auto cred = d.vault.credential_quiet("binance");
    if (!cred || cred->permission != vault::CredentialPermission::TradeOnly || !enabled) {
        d.manager.set_watching(false);
        return;
    }
    d.manager.set_watching(true);
    std::vector<KnownAlgo> known = d.known_algos ? d.known_algos() : std::vector<KnownAlgo>{};
    const OwnRecords records = d.own_records ? d.own_records() : OwnRecords{};
    const auto& bn = d.exchange.binance();
    // The signer and the reader are given views into cred, which therefore has to live until the
    // scan is done.
    auto signer = cred->key_type == vault::KeyType::Ed25519
                      ? binance::BinanceSigner::ed25519(cred->api_secret.view())
                      : binance::BinanceSigner::hmac(cred->api_secret.view());
    Reader reader(bn, bn.bases().futures, cred->api_key.view(), signer);
    // Read once: the same time ends the listing, marks new fills as detectedMs and becomes
    // lastCheckMs.
    uint64_t now = reader.now_ms();
    ScanResult result = scan(reader, cursor, d.exchange.own_order_book(), known, records, now);
    // False also when the fills were all listed before, so an old alarm does not call stop_opening
    // again.
    if (!d.manager.pass_end(d.where, std::move(cursor), now, result)) return;
    if (d.diag)
        for (const auto& f : result.fills)
            d.diag("foreign fill: " + f.symbol + " trade " + std::to_string(f.tradeId) + " order " +
                   std::to_string(f.orderId) + " " + f.side + " " + num_text(f.qty) + " @ " +
                   num_text(f.price));
    if (d.stop_opening) d.stop_opening();
}

// Without a data directory nothing is started and an empty thread is returned. The book is
// installed before the timer, so the first tick already judges against the stored orders.
Runtime::Thread spawn(Runtime& runtime, WatchDeps deps) {
    const auto& dir = deps.where.data_dir.path();
    if (!dir) return {};
    deps.manager.load(deps.where);

    std::optional<std::string> stored;
    if (auto text = deps.where.store.get_meta(*dir, kOwnOrdersMetaKey); text.ok()) stored = *text;
    // An unreadable stored book is kept aside before the first save may
    // replace it; until that copy is written nothing is saved over it.
    auto aside = std::make_shared<std::optional<std::string>>();
    // Holds the unreadable text until its copy is written. It is shared through a pointer, with
    // its own mutex, because the save callback outlives this function.
    if (stored && !OwnBook::from_text(*stored)) *aside = *stored;
    auto aside_mu = std::make_shared<std::mutex>();
    WatchStore where = deps.where;
    deps.exchange.own_order_book().install(stored, [where, aside, aside_mu](std::string text) {
        const auto& dir = where.data_dir.path();
        if (!dir) return;
        {
            std::lock_guard lk(*aside_mu);
            if (*aside) {
                // If the copy fails, the save is given up and aside stays set, so the next save
                // tries the copy again first.
                if (!keep_aside(where, *dir, kOwnOrdersMetaKey, **aside)) return;
                aside->reset();
            }
        }
        (void)where.store.set_meta(*dir, kOwnOrdersMetaKey, text);
    });

    return runtime.every("foreign-fill-watch", std::chrono::milliseconds(kWatchIntervalMs),
                         std::chrono::milliseconds(kWatchIntervalMs),
                         [deps = std::move(deps)](std::stop_token) { tick(deps); });
}

}  // namespace vorlo::exchange
