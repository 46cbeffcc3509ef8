#include "vault/model.h"

#include <array>
#include <cstring>
#include <type_traits>

#include "platform/text.h"

namespace vorlo::vault {

// Lists of credentials must move their records, never copy them, when they grow.
static_assert(std::is_nothrow_move_constructible_v<ExchangeCredential>);

namespace {
constexpr std::array<std::string_view, 2> kKeyTypes{"hmac", "ed25519"};
constexpr std::array<std::string_view, 3> kPermissions{"tradeOnly", "withdrawEnabled", "unknown"};
constexpr std::array<std::string_view, 2> kAgeSources{"exchange", "vault"};
constexpr std::array<std::string_view, 4> kStates{"absent", "locked", "unlocked", "unreadable"};
constexpr uint64_t kDayMs = 86'400'000;
}  // namespace

std::string_view name_of(KeyType t) {
    return kKeyTypes[static_cast<size_t>(t)];
}
std::string_view name_of(CredentialPermission p) {
    return kPermissions[static_cast<size_t>(p)];
}
std::string_view name_of(AgeSource s) {
    return kAgeSources[static_cast<size_t>(s)];
}
std::string_view name_of(VaultState s) {
    return kStates[static_cast<size_t>(s)];
}

std::optional<KeyType> key_type_from(std::string_view s) {
    for (size_t i = 0; i < kKeyTypes.size(); ++i)
        if (kKeyTypes[i] == s) return static_cast<KeyType>(i);
    return std::nullopt;
}
std::optional<CredentialPermission> permission_from(std::string_view s) {
    for (size_t i = 0; i < kPermissions.size(); ++i)
        if (kPermissions[i] == s) return static_cast<CredentialPermission>(i);
    return std::nullopt;
}

KeySafety key_safety(const ExchangeCredential& c, uint64_t now_ms) {
    KeySafety s;
    uint64_t origin = c.added_at;
    if (c.exchange_created_at && *c.exchange_created_at != 0) {
        origin = *c.exchange_created_at;
        s.age_from = AgeSource::Exchange;
    } else if (c.updated_at) {
        origin = *c.updated_at;
    }
    s.age_days = (origin == 0 || origin > now_ms) ? 0 : (now_ms - origin) / kDayMs;
    s.rotate = s.age_days > 90;
    s.no_ip_restriction = c.ip_restricted.has_value() && !*c.ip_restricted;
    return s;
}

namespace {
// Byte length of the UTF-8 sequence starting with b (1 for a stray byte).
size_t seq_len(unsigned char b) {
    if (b < 0x80) return 1;
    if ((b & 0xE0) == 0xC0) return 2;
    if ((b & 0xF0) == 0xE0) return 3;
    if ((b & 0xF8) == 0xF0) return 4;
    return 1;
}
}  // namespace

std::string api_key_hint(std::string_view api_key) {
    std::string_view k = trim_ws(api_key);
    std::vector<std::string_view> chars;
    for (size_t i = 0; i < k.size();) {
        size_t n = std::min(seq_len(static_cast<unsigned char>(k[i])), k.size() - i);
        chars.push_back(k.substr(i, n));
        i += n;
    }
    if (chars.size() < 6) return "…";
    size_t n = std::min<size_t>(chars.size() / 6, 4);
    std::string out;
    for (size_t i = 0; i < n; ++i) out += chars[i];
    out += "…";
    for (size_t i = chars.size() - n; i < chars.size(); ++i) out += chars[i];
    return out;
}

CredentialMeta ExchangeCredential::to_meta(uint64_t now_ms) const {
    CredentialMeta m;
    m.exchange_id = exchange_id;
    m.label = label;
    m.permission = permission;
    m.has_passphrase = passphrase.has_value();
    m.added_at = added_at;
    m.updated_at = updated_at;
    m.key_type = key_type;
    m.exchange_created_at = exchange_created_at;
    m.ip_restricted = ip_restricted;
    m.safety = key_safety(*this, now_ms);
    m.api_key_hint = api_key_hint(api_key.view());
    return m;
}

RevealedCredential ExchangeCredential::reveal() const {
    return RevealedCredential{exchange_id, label, api_key, api_secret, passphrase, key_type};
}

namespace {
template <class T>
Json opt_json(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}
}  // namespace

void to_json(Json& j, const KeySafety& s) {
    j = Json::object();
    j["noIpRestriction"] = s.no_ip_restriction;
    j["ageDays"] = s.age_days;
    j["ageFrom"] = name_of(s.age_from);
    j["rotate"] = s.rotate;
}

void to_json(Json& j, const CredentialMeta& m) {
    j = Json::object();
    j["exchangeId"] = m.exchange_id;
    j["label"] = m.label;
    j["permission"] = name_of(m.permission);
    j["hasPassphrase"] = m.has_passphrase;
    j["addedAt"] = m.added_at;
    j["updatedAt"] = opt_json(m.updated_at);
    j["inUse"] = m.in_use;
    j["keyType"] = name_of(m.key_type);
    j["exchangeCreatedAt"] = opt_json(m.exchange_created_at);
    j["ipRestricted"] = opt_json(m.ip_restricted);
    j["safety"] = Json(m.safety);
    j["apiKeyHint"] = m.api_key_hint;
}

void to_json(Json& j, const RevealedCredential& r) {
    j = Json::object();
    j["exchangeId"] = r.exchange_id;
    j["label"] = r.label;
    j["apiKey"] = std::string(r.api_key.view());
    j["apiSecret"] = std::string(r.api_secret.view());
    j["passphrase"] = r.passphrase ? Json(std::string(r.passphrase->view())) : Json(nullptr);
    j["keyType"] = name_of(r.key_type);
}

void to_json(Json& j, const VaultStatus& s) {
    j = Json::object();
    j["state"] = name_of(s.state);
    j["credentialCount"] = s.credential_count;
    j["idleTimeoutMinutes"] = s.idle_timeout_minutes;
}

// ---- the plaintext writer ----

namespace {

class Writer {
  public:
    explicit Writer(SecretString& out) : out_(out) {}
    bool str(std::string_view s) {
        if (!utf8_valid(s)) return false;
        out_.push_back('"');
        static constexpr char kHex[] = "0123456789abcdef";
        for (char ch : s) {
            auto c = static_cast<unsigned char>(ch);
            switch (c) {
                case '"':
                    out_.append("\\\"");
                    break;
                case '\\':
                    out_.append("\\\\");
                    break;
                case '\b':
                    out_.append("\\b");
                    break;
                case '\f':
                    out_.append("\\f");
                    break;
                case '\n':
                    out_.append("\\n");
                    break;
                case '\r':
                    out_.append("\\r");
                    break;
                case '\t':
                    out_.append("\\t");
                    break;
                default:
                    if (c < 0x20) {
                        char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
                        out_.append(std::string_view(esc, 6));
                    } else {
                        out_.push_back(ch);
                    }
            }
        }
        out_.push_back('"');
        return true;
    }
    void raw(std::string_view s) { out_.append(s); }
    void u64(uint64_t v) { raw(std::to_string(v)); }
    bool key(std::string_view k, bool first = false) {
        if (!first) out_.push_back(',');
        str(k);
        out_.push_back(':');
        return true;
    }

  private:
    SecretString& out_;
};

}  // namespace

Result<SecretString> write_credentials(const std::vector<ExchangeCredential>& list) {
    SecretString out;
    out.reserve(64 + list.size() * 512);
    Writer w(out);
    w.raw("[");
    for (size_t i = 0; i < list.size(); ++i) {
        const auto& c = list[i];
        if (i) w.raw(",");
        bool ok = true;
        w.raw("{");
        w.key("exchangeId", true);
        ok &= w.str(c.exchange_id);
        w.key("label");
        ok &= w.str(c.label);
        w.key("apiKey");
        ok &= w.str(c.api_key.view());
        w.key("apiSecret");
        ok &= w.str(c.api_secret.view());
        if (c.passphrase) {
            w.key("passphrase");
            ok &= w.str(c.passphrase->view());
        }
        w.key("permission");
        w.str(name_of(c.permission));
        w.key("addedAt");
        w.u64(c.added_at);
        if (c.updated_at) {
            w.key("updatedAt");
            w.u64(*c.updated_at);
        }
        if (c.key_type != KeyType::Hmac) {
            w.key("keyType");
            w.str(name_of(c.key_type));
        }
        if (c.exchange_created_at) {
            w.key("exchangeCreatedAt");
            w.u64(*c.exchange_created_at);
        }
        if (c.ip_restricted) {
            w.key("ipRestricted");
            w.raw(*c.ip_restricted ? "true" : "false");
        }
        w.raw("}");
        if (!ok) return Err{"vaultSerializeFailed"};
    }
    w.raw("]");
    return out;
}

// ---- the plaintext reader ----

namespace {

class Reader {
  public:
    explicit Reader(std::string_view t) : t_(t) {}

    void ws() {
        while (i_ < t_.size() &&
               (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r'))
            ++i_;
    }
    bool at_end() {
        ws();
        return i_ == t_.size();
    }
    bool eat(char c) {
        ws();
        if (i_ < t_.size() && t_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    char peek() {
        ws();
        return i_ < t_.size() ? t_[i_] : '\0';
    }
    bool literal(std::string_view w) {
        ws();
        if (t_.substr(i_, w.size()) != w) return false;
        i_ += w.size();
        return true;
    }

    // A JSON string, decoded into `out` (cleared first).
    bool string(SecretString& out) {
        out.clear();
        if (!eat('"')) return false;
        while (i_ < t_.size()) {
            auto c = static_cast<unsigned char>(t_[i_]);
            if (c == '"') {
                ++i_;
                return utf8_valid(out.view());
            }
            if (c < 0x20) return false;
            if (c != '\\') {
                out.push_back(static_cast<char>(c));
                ++i_;
                continue;
            }
            if (++i_ >= t_.size()) return false;
            char e = t_[i_++];
            switch (e) {
                case '"':
                    out.push_back('"');
                    break;
                case '\\':
                    out.push_back('\\');
                    break;
                case '/':
                    out.push_back('/');
                    break;
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'n':
                    out.push_back('\n');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'u': {
                    uint32_t cp = 0;
                    if (!hex4(cp)) return false;
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        uint32_t lo = 0;
                        if (t_.substr(i_, 2) != "\\u") return false;
                        i_ += 2;
                        if (!hex4(lo) || lo < 0xDC00 || lo > 0xDFFF) return false;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        return false;
                    }
                    put_utf8(out, cp);
                    break;
                }
                default:
                    return false;
            }
        }
        return false;
    }

    // A number token by the JSON grammar; `integer` tells whether it is a
    // plain non-negative integer that fits in 64 bits.
    bool number(uint64_t& value, bool& integer) {
        ws();
        size_t start = i_;
        bool neg = false, frac = false;
        if (i_ < t_.size() && t_[i_] == '-') {
            neg = true;
            ++i_;
        }
        if (i_ >= t_.size() || !isdigit(t_[i_])) return false;
        if (t_[i_] == '0') {
            ++i_;
        } else {
            while (i_ < t_.size() && isdigit(t_[i_])) ++i_;
        }
        size_t int_end = i_;
        if (i_ < t_.size() && t_[i_] == '.') {
            frac = true;
            ++i_;
            if (i_ >= t_.size() || !isdigit(t_[i_])) return false;
            while (i_ < t_.size() && isdigit(t_[i_])) ++i_;
        }
        if (i_ < t_.size() && (t_[i_] == 'e' || t_[i_] == 'E')) {
            frac = true;
            ++i_;
            if (i_ < t_.size() && (t_[i_] == '+' || t_[i_] == '-')) ++i_;
            if (i_ >= t_.size() || !isdigit(t_[i_])) return false;
            while (i_ < t_.size() && isdigit(t_[i_])) ++i_;
        }
        integer = !neg && !frac;
        value = 0;
        if (integer) {
            for (size_t k = start; k < int_end; ++k) {
                uint64_t d = static_cast<uint64_t>(t_[k] - '0');
                if (value > (UINT64_MAX - d) / 10) {
                    integer = false;
                    break;
                }
                value = value * 10 + d;
            }
        }
        return true;
    }

    bool skip_value(int depth = 0) {
        if (depth > 64) return false;
        char c = peek();
        if (c == '"') {
            SecretString s;
            return string(s);
        }
        if (c == '{') {
            eat('{');
            if (eat('}')) return true;
            do {
                SecretString k;
                if (!string(k) || !eat(':') || !skip_value(depth + 1)) return false;
            } while (eat(','));
            return eat('}');
        }
        if (c == '[') {
            eat('[');
            if (eat(']')) return true;
            do {
                if (!skip_value(depth + 1)) return false;
            } while (eat(','));
            return eat(']');
        }
        if (c == 't') return literal("true");
        if (c == 'f') return literal("false");
        if (c == 'n') return literal("null");
        uint64_t v;
        bool integer;
        return number(v, integer);
    }

  private:
    static bool isdigit(char c) { return c >= '0' && c <= '9'; }
    bool hex4(uint32_t& out) {
        if (i_ + 4 > t_.size()) return false;
        out = 0;
        for (int k = 0; k < 4; ++k) {
            char c = t_[i_++];
            out <<= 4;
            if (c >= '0' && c <= '9')
                out |= static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                out |= static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                out |= static_cast<uint32_t>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }
    static void put_utf8(SecretString& out, uint32_t cp) {
        char b[4];
        size_t n;
        if (cp < 0x80) {
            b[0] = static_cast<char>(cp);
            n = 1;
        } else if (cp < 0x800) {
            b[0] = static_cast<char>(0xC0 | (cp >> 6));
            b[1] = static_cast<char>(0x80 | (cp & 0x3F));
            n = 2;
        } else if (cp < 0x10000) {
            b[0] = static_cast<char>(0xE0 | (cp >> 12));
            b[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            b[2] = static_cast<char>(0x80 | (cp & 0x3F));
            n = 3;
        } else {
            b[0] = static_cast<char>(0xF0 | (cp >> 18));
            b[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            b[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            b[3] = static_cast<char>(0x80 | (cp & 0x3F));
            n = 4;
        }
        out.append(std::string_view(b, n));
        secure_wipe(b, sizeof b);
    }

    std::string_view t_;
    size_t i_ = 0;
};

enum Field : unsigned {
    kExchangeId = 1 << 0,
    kLabel = 1 << 1,
    kApiKey = 1 << 2,
    kApiSecret = 1 << 3,
    kPassphrase = 1 << 4,
    kPermission = 1 << 5,
    kAddedAt = 1 << 6,
    kUpdatedAt = 1 << 7,
    kKeyType = 1 << 8,
    kExchangeCreatedAt = 1 << 9,
    kIpRestricted = 1 << 10,
};

bool read_u64(Reader& r, uint64_t& out) {
    bool integer = false;
    return r.number(out, integer) && integer;
}
bool read_opt_u64(Reader& r, std::optional<uint64_t>& out) {
    if (r.peek() == 'n') {
        out.reset();
        return r.literal("null");
    }
    uint64_t v = 0;
    if (!read_u64(r, v)) return false;
    out = v;
    return true;
}

bool read_record(Reader& r, ExchangeCredential& c) {
    if (!r.eat('{')) return false;
    unsigned seen = 0;
    if (!r.eat('}')) {
        do {
            SecretString key;
            if (!r.string(key) || !r.eat(':')) return false;
            std::string_view k = key.view();
            auto once = [&](unsigned f) {
                if (seen & f) return false;
                seen |= f;
                return true;
            };
            SecretString text;
            bool ok = true;
            if (k == "exchangeId") {
                ok = once(kExchangeId) && r.string(text);
                c.exchange_id = std::string(text.view());
            } else if (k == "label") {
                ok = once(kLabel) && r.string(text);
                c.label = std::string(text.view());
            } else if (k == "apiKey") {
                ok = once(kApiKey) && r.string(c.api_key);
            } else if (k == "apiSecret") {
                ok = once(kApiSecret) && r.string(c.api_secret);
            } else if (k == "passphrase") {
                ok = once(kPassphrase);
                if (ok && r.peek() == 'n') {
                    ok = r.literal("null");
                    c.passphrase.reset();
                } else if (ok) {
                    c.passphrase.emplace();
                    ok = r.string(*c.passphrase);
                }
            } else if (k == "permission") {
                ok = once(kPermission) && r.string(text);
                auto p = ok ? permission_from(text.view()) : std::nullopt;
                ok = ok && p.has_value();
                if (ok) c.permission = *p;
            } else if (k == "addedAt") {
                ok = once(kAddedAt) && read_u64(r, c.added_at);
            } else if (k == "updatedAt") {
                ok = once(kUpdatedAt) && read_opt_u64(r, c.updated_at);
            } else if (k == "keyType") {
                ok = once(kKeyType) && r.string(text);
                auto t = ok ? key_type_from(text.view()) : std::nullopt;
                ok = ok && t.has_value();
                if (ok) c.key_type = *t;
            } else if (k == "exchangeCreatedAt") {
                ok = once(kExchangeCreatedAt) && read_opt_u64(r, c.exchange_created_at);
            } else if (k == "ipRestricted") {
                ok = once(kIpRestricted);
                if (ok && r.peek() == 'n') {
                    ok = r.literal("null");
                    c.ip_restricted.reset();
                } else if (ok && r.peek() == 't') {
                    ok = r.literal("true");
                    c.ip_restricted = true;
                } else if (ok) {
                    ok = r.literal("false");
                    c.ip_restricted = false;
                }
            } else {
                ok = r.skip_value();
            }
            if (!ok) return false;
        } while (r.eat(','));
        if (!r.eat('}')) return false;
    }
    constexpr unsigned kRequired =
        kExchangeId | kLabel | kApiKey | kApiSecret | kPermission | kAddedAt;
    return (seen & kRequired) == kRequired;
}

}  // namespace

Result<std::vector<ExchangeCredential>> read_credentials(std::string_view text) {
    Reader r(text);
    std::vector<ExchangeCredential> out;
    const Err corrupt{"credentialsUnreadable"};
    if (!r.eat('[')) return corrupt;
    if (!r.eat(']')) {
        do {
            ExchangeCredential c;
            if (!read_record(r, c)) return corrupt;
            out.push_back(std::move(c));
        } while (r.eat(','));
        if (!r.eat(']')) return corrupt;
    }
    if (!r.at_end()) return corrupt;
    return out;
}

}  // namespace vorlo::vault
