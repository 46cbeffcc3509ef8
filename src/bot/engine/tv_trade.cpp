#include "bot/engine/tv_trade.h"

#include <argon2.h>

#include <cmath>
#include <vector>

#include "bot/engine/user_trade.h"
#include "platform/clock.h"
#include "platform/crypto.h"
#include "platform/text.h"

namespace vorlo::bot::engine {

namespace tv_passphrase {

namespace {

std::string b64_unpadded(std::string_view bytes) {
    std::string s = crypto::base64_encode(bytes);
    while (!s.empty() && s.back() == '=') s.pop_back();
    return s;
}

std::optional<std::string> b64_decode_unpadded(std::string_view text) {
    if (text.find('=') != std::string_view::npos) return std::nullopt;
    std::string padded(text);
    while (padded.size() % 4 != 0) padded += '=';
    return crypto::base64_decode_strict(padded);
}

std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        const size_t at = s.find(sep, start);
        out.push_back(
            s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return out;
        start = at + 1;
    }
}

}  // namespace

Result<std::string> derive(std::string_view passphrase, std::string_view salt, uint32_t m,
                           uint32_t t, uint32_t p) {
    if (t == 0 || p == 0 || m < 8 || m < 8 * p) return Err{"tvPassphraseHashFailed"};
    std::string out(32, '\0');
    const int rc = argon2id_hash_raw(t, m, p, passphrase.data(), passphrase.size(), salt.data(),
                                     salt.size(), out.data(), out.size());
    if (rc != ARGON2_OK) return Err{"tvPassphraseHashFailed"};
    return out;
}

Result<std::string> hash(std::string_view passphrase) {
    const std::string salt = system_random().bytes(16);
    VORLO_ASSIGN_OR_RETURN(auto h, derive(trim_ws(passphrase), salt, kMemKiB, kPasses, kLanes));
    return "argon2id$v=19$m=" + std::to_string(kMemKiB) + ",t=" + std::to_string(kPasses) +
           ",p=" + std::to_string(kLanes) + "$" + b64_unpadded(salt) + "$" + b64_unpadded(h);
}

Verdict check(const model::TvSettings& tv, const std::optional<std::string>& passphrase) {
    if (!tv.passphrase_hash) return tv.passphrase_sha256 ? Verdict::LegacyOnly : Verdict::NotSet;
    if (!passphrase) return Verdict::Mismatch;
    const auto fields = split(*tv.passphrase_hash, '$');
    if (fields.size() != 5 || fields[0] != "argon2id" || fields[1] != "v=19")
        return Verdict::Mismatch;
    std::optional<uint64_t> m, t, p;
    for (auto kv : split(fields[2], ',')) {
        const size_t eq = kv.find('=');
        if (eq == std::string_view::npos) return Verdict::Mismatch;
        const auto key = kv.substr(0, eq);
        const auto val = parse_u64(kv.substr(eq + 1));
        if (!val || kv.substr(eq + 1).starts_with('+')) return Verdict::Mismatch;
        if (key == "m")
            m = val;
        else if (key == "t")
            t = val;
        else if (key == "p")
            p = val;
        else
            return Verdict::Mismatch;
    }
    if (!m || !t || !p || *m < 8192 || *m > 65536 || *t < 1 || *t > 4 || *p < 1 || *p > 4)
        return Verdict::Mismatch;
    const auto salt = b64_decode_unpadded(fields[3]);
    const auto stored = b64_decode_unpadded(fields[4]);
    if (!salt || salt->size() < 16 || salt->size() > 64 || !stored || stored->size() != 32)
        return Verdict::Mismatch;
    auto h = derive(trim_ws(*passphrase), *salt, static_cast<uint32_t>(*m),
                    static_cast<uint32_t>(*t), static_cast<uint32_t>(*p));
    if (!h) return Verdict::Mismatch;
    return crypto::constant_time_equal(*h, *stored) ? Verdict::Match : Verdict::Mismatch;
}

MatchCache::MatchCache(FullCheck full) : full_(std::move(full)) {
    std::string k = system_random().bytes(32);
    key_ = SecretString::take(k);
}

SecretString MatchCache::digest_of(const std::string& passphrase) const {
    std::string d = crypto::hmac_sha256(key_.view(), trim_ws(passphrase));
    return SecretString::take(d);
}

bool MatchCache::remembers(const std::string& hash_text, const SecretString& digest,
                           uint64_t vault_locks) {
    std::lock_guard lk(mu_);
    if (matched_ && (matched_->hash_text != hash_text || matched_->vault_locks != vault_locks))
        matched_.reset();
    return matched_ && crypto::constant_time_equal(matched_->digest.view(), digest.view());
}

Verdict MatchCache::check(const model::TvSettings& tv, const std::optional<std::string>& passphrase,
                          uint64_t vault_locks) {
    // Without both there is no derivation to spare.
    if (!tv.passphrase_hash || !passphrase) return full_(tv, passphrase);
    SecretString digest = digest_of(*passphrase);
    if (remembers(*tv.passphrase_hash, digest, vault_locks)) return Verdict::Match;
    const Verdict v = full_(tv, passphrase);
    if (v == Verdict::Match) {
        std::lock_guard lk(mu_);
        matched_ = Matched{*tv.passphrase_hash, std::move(digest), vault_locks};
    }
    return v;
}

std::optional<Verdict> MatchCache::without_derivation(const model::TvSettings& tv,
                                                      const std::optional<std::string>& passphrase,
                                                      uint64_t vault_locks) {
    if (!tv.passphrase_hash || !passphrase) return full_(tv, passphrase);
    if (remembers(*tv.passphrase_hash, digest_of(*passphrase), vault_locks)) return Verdict::Match;
    return std::nullopt;
}

void MatchCache::use_full_check(FullCheck full) {
    std::lock_guard lk(mu_);
    full_ = std::move(full);
}

void MatchCache::forget() {
    std::lock_guard lk(mu_);
    matched_.reset();
}

}  // namespace tv_passphrase

Result<model::BotConfig> normalize_config(const std::optional<model::BotConfig>& previous,
                                          model::BotConfig c, const HashFn& hash) {
    if (c.kind != model::BotKind::TradingView) {
        c.tv.reset();
        return c;
    }
    if (!c.tv) return Err{"tvSettingsMissing"};
    auto& tv = *c.tv;
    const bool live =
        c.mode == model::TradeMode::Live || (previous && previous->mode == model::TradeMode::Live);
    if (tv.passphrase) {
        const std::string sent = *tv.passphrase;
        const auto trimmed = trim_ws(sent);
        if (trimmed.empty()) {
            if (live) return Err{"tvPassphraseClearLive"};
            tv.passphrase_hash.reset();
            tv.passphrase_sha256.reset();
            tv.passphrase_salt.reset();
        } else {
            if (codepoint_count(sent) > 64) return Err{"tvPassphraseTooLong|64"};
            VORLO_ASSIGN_OR_RETURN(auto h, hash(trimmed));
            tv.passphrase_hash = std::move(h);
            tv.passphrase_sha256.reset();
            tv.passphrase_salt.reset();
        }
    } else {
        const model::TvSettings* prev = previous && previous->tv ? &*previous->tv : nullptr;
        tv.passphrase_hash = prev ? prev->passphrase_hash : std::nullopt;
        tv.passphrase_sha256 = prev ? prev->passphrase_sha256 : std::nullopt;
        tv.passphrase_salt = prev ? prev->passphrase_salt : std::nullopt;
    }
    tv.passphrase.reset();
    tv.name = trim_ws_copy(tv.name);
    VORLO_TRY(tv.validate());
    if (c.max_positions == 0) return Err{"botMaxPositionsMin"};
    c.capital = std::floor(tv.budget_usdt / c.max_positions * 100) / 100;
    c.sizing = model::SizingMode::Fixed;
    std::vector<std::string> symbols;
    for (auto& s : normalized_symbols(c.symbols))
        if (symbols.empty() || symbols.back() != s) symbols.push_back(std::move(s));
    c.symbols = std::move(symbols);
    return c;
}

std::optional<std::string> live_entry_refusal(const model::BotConfig& config, bool live_allowed,
                                              const std::optional<LiveTerms>& armed,
                                              const LiveTerms& current) {
    if (config.mode != model::TradeMode::Live) return "tradeBotIsPaper";
    if (!config.live) return "liveArmRequired";
    if (!live_allowed) return "liveFuturesBinanceOnly";
    if (auto same = same_terms(armed, current); !same.ok()) return same.error();
    return std::nullopt;
}

std::optional<model::BotKind> other_holder(const std::vector<model::OpenPosition>& positions,
                                           std::string_view symbol) {
    for (const auto& p : positions)
        if (p.bot_kind != model::BotKind::TradingView && ascii_iequals(p.symbol, symbol))
            return p.bot_kind;
    return std::nullopt;
}

}  // namespace vorlo::bot::engine
