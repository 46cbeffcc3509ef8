/*
 * Replaces what looks like a secret by kMarker in three passes, each working on the result of the
 * one before. mask_secrets first cuts out private-key blocks, then swaps single tokens whose shape
 * gives them away, and last walks the words for a trigger such as "password" and hides the value
 * that follows. The first two passes build a new string as they go, while the third collects byte
 * spans and rebuilds the text once at the end. Its length limits count code points, so a Turkish
 * letter of two bytes counts once.
 */
#include "assistant/redact.h"

#include <algorithm>
#include <array>
#include <vector>

#include "assistant/prompts.h"
#include "assistant/unicode.h"
#include "platform/text.h"

namespace vorlo::assistant::redact {

namespace {

constexpr std::string_view kDashes = "-----";
constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";
constexpr std::string_view kPrivateKey = "PRIVATE KEY";

// Colon and equals sign are left out on purpose of trimming: they are separators, which the third
// pass reads as a sign that a value follows.
constexpr std::array<char32_t, 20> kQuotes = {U'"', U'\'', U'`',   U'(',   U')',   U'[',  U']',
                                              U'{', U'}',  U'<',   U'>',   U',',   U'.',  U';',
                                              U'!', U'?',  0x201C, 0x201D, 0x2018, 0x2019};

bool is_quote(char32_t c) {
    return std::find(kQuotes.begin(), kQuotes.end(), c) != kQuotes.end();
}

// Length in bytes of the quote characters at the start of s.
size_t leading_quotes(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        size_t n = 1;
        if (!is_quote(uni::decode(s, i, n))) break;
        i += n;
    }
    return i;
}

// Byte length of s without its trailing quote characters.
size_t without_trailing_quotes(std::string_view s) {
    size_t end = s.size();
    while (end > 0) {
        // Steps back over UTF-8 continuation bytes to the first byte of the last character, so
        // that a curly quote of three bytes is seen whole. The loop ends when the decoded
        // character does not reach exactly to end, as with broken UTF-8.
        size_t start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        size_t n = 1;
        const char32_t c = uni::decode(s, start, n);
        if (start + n != end || !is_quote(c)) break;
        end = start;
    }
    return end;
}

std::string_view trim_quotes(std::string_view s) {
    s.remove_prefix(leading_quotes(s));
    return s.substr(0, without_trailing_quotes(s));
}

std::string_view strip_separators(std::string_view s) {
    while (!s.empty() && (s.back() == ':' || s.back() == '=')) s.remove_suffix(1);
    return s;
}

bool ends_with_separator(std::string_view s) {
    return !s.empty() && (s.back() == ':' || s.back() == '=');
}

// --- pass 1 ---------------------------------------------------------------

std::string hide_private_key_blocks(std::string_view text) {
    std::string out;
    // The first input byte that is neither copied nor dropped yet.
    size_t pos = 0;
    while (true) {
        const size_t begin = text.find(kBegin, pos);
        if (begin == std::string_view::npos) break;
        const size_t label_at = begin + kBegin.size();
        const size_t close = text.find(kDashes, label_at);
        if (close == std::string_view::npos) break;
        const auto label = text.substr(label_at, close - label_at);
        const size_t after_label = close + kDashes.size();
        // Another kind of block, such as a certificate, is copied up to the end of its BEGIN line,
        // and the search goes on behind it.
        if (label.find(kPrivateKey) == std::string_view::npos) {
            out.append(text.substr(pos, after_label - pos));
            pos = after_label;
            continue;
        }
        out.append(text.substr(pos, begin - pos));
        out.append(kMarker);
        const size_t end = text.find(kEnd, after_label);
        const size_t end_close =
            end == std::string_view::npos ? end : text.find(kDashes, end + kEnd.size());
        // Without a complete END line the rest of the text is dropped; a key cut off in the middle
        // would otherwise stay readable behind the marker.
        if (end_close == std::string_view::npos) return out;
        pos = end_close + kDashes.size();
    }
    out.append(text.substr(pos));
    return out;
}

// --- pass 2 ---------------------------------------------------------------

bool token_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '_' || c == '-';
}

bool hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Compares the first two letters without regard to case and takes a dash or an underscore after
// them. The length test comes first and also keeps t[0] to t[2] in range.
bool prefix_rule(std::string_view t) {
    if (t.size() < 20) return false;
    const auto letters = kKeyPrefix.substr(0, 2);
    for (size_t i = 0; i < 2; ++i) {
        char c = t[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != letters[i]) return false;
    }
    return t[2] == '-' || t[2] == '_';
}

// Wants hex groups of 8, 4, 4, 4 and 12 digits. The last group has to run to the end of the token,
// so a further dash fails.
bool uuid_rule(std::string_view t) {
    constexpr std::array<size_t, 5> parts = {8, 4, 4, 4, 12};
    size_t pos = 0;
    for (size_t k = 0; k < parts.size(); ++k) {
        const size_t dash = t.find('-', pos);
        const size_t end = dash == std::string_view::npos ? t.size() : dash;
        if (end - pos != parts[k]) return false;
        for (size_t i = pos; i < end; ++i)
            if (!hex_digit(t[i])) return false;
        if (k + 1 < parts.size()) {
            if (dash == std::string_view::npos) return false;
            pos = dash + 1;
        } else if (dash != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

enum class Class { Lower, Upper, Digit };

// Counts how often the kind of character switches between lower case, upper case and digit; signs
// such as dashes are skipped before neighbours are compared. At least a quarter of n must be
// switches: with n = 32, 8 pass and 7 fail, since 28 < 32. A long lower-case name joined by dashes
// has 0 and stays readable.
bool randomness_rule(std::string_view t) {
    if (t.size() < 32) return false;
    std::vector<Class> seq;
    for (char c : t) {
        if (c >= 'a' && c <= 'z')
            seq.push_back(Class::Lower);
        else if (c >= 'A' && c <= 'Z')
            seq.push_back(Class::Upper);
        else if (c >= '0' && c <= '9')
            seq.push_back(Class::Digit);
    }
    const size_t n = seq.size();
    if (n < 24) return false;
    size_t changes = 0;
    for (size_t i = 1; i < n; ++i)
        if (seq[i] != seq[i - 1]) ++changes;
    return 4 * changes >= n;
}

bool secret_token(std::string_view t) {
    if (prefix_rule(t)) return true;
    if (uuid_rule(t)) return true;
    return randomness_rule(t);
}

// Judges each longest run of token characters as a whole and copies everything else through byte
// by byte. A marker from the first pass survives, because its runs "hidden" and "key" are too
// short for any of the rules.
std::string hide_tokens(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (!token_char(text[i])) {
            out += text[i++];
            continue;
        }
        size_t j = i;
        while (j < text.size() && token_char(text[j])) ++j;
        const auto token = text.substr(i, j - i);
        if (secret_token(token)) {
            // Padding signs behind a hidden token go with it; '=' is not a token character, so
            // they would be left over.
            out.append(kMarker);
            while (j < text.size() && text[j] == '=') ++j;
        } else {
            out.append(token);
        }
        i = j;
    }
    return out;
}

// --- pass 3 ---------------------------------------------------------------

constexpr std::array<std::string_view, 10> kStandalone = {
    "passphrase", "password", "passwd", "secret", "apikey",
    "api_key",    "api-key",  "şifre",  "parola", "sifre"};
constexpr std::array<std::string_view, 6> kQualifiers = {"api",   "ozel",   "özel",
                                                         "gizli", "secret", "private"};
constexpr std::array<std::string_view, 12> kFillers = {
    "is", "de", "da", "->", "was", "are", "key", "şu", "şudur", "anahtar", "anahtarı", "anahtarım"};

template <size_t N>
bool among(const std::array<std::string_view, N>& set, std::string_view w) {
    return std::find(set.begin(), set.end(), w) != set.end();
}

// A lone sign is tested first, because strip_separators would turn it into an empty word that is
// in no list.
bool filler(std::string_view word) {
    if (word == "=" || word == ":") return true;
    return among(kFillers, uni::lower(strip_separators(word)));
}

struct Word {
    size_t start;
    size_t end;
};

std::vector<Word> split_words(std::string_view text) {
    std::vector<Word> words;
    size_t i = 0;
    std::optional<size_t> start;
    while (i < text.size()) {
        size_t n = 1;
        const char32_t c = uni::decode(text, i, n);
        if (uni::is_white_space(c)) {
            if (start) words.push_back({*start, i});
            start.reset();
        } else if (!start) {
            start = i;
        }
        i += n;
    }
    if (start) words.push_back({*start, text.size()});
    return words;
}

// Enough to stand for a secret without a separator before it.
bool secret_like(std::string_view v) {
    // A plain lower-case word such as "changed" is not enough, however long; "hunter2" passes by
    // its digit and "abc12" fails by its length of 5.
    if (codepoint_count(v) < 6) return false;
    bool digit = false, upper = false, lowercase = false, other = false;
    for (size_t i = 0; i < v.size();) {
        size_t n = 1;
        const char32_t c = uni::decode(v, i, n);
        if (c >= '0' && c <= '9') digit = true;
        if (uni::is_upper(c)) upper = true;
        if (uni::is_lower(c)) lowercase = true;
        if (!uni::is_letter(c) && !uni::is_digit(c)) other = true;
        i += n;
    }
    return digit || (upper && lowercase) || other;
}

}  // namespace

// The standalone words match as beginnings, so "Passwords:" counts too. The weaker "key" and
// "anahtar" need a separator at the end of the word or a qualifier before it: "key:" and "api key"
// trigger, "the key" does not.
bool trigger(std::string_view word, std::optional<std::string_view> previous) {
    const auto w = uni::lower(strip_separators(trim_quotes(word)));
    for (auto s : kStandalone)
        if (w.starts_with(s)) return true;
    if (w == "key" || w.starts_with("anahtar")) {
        if (ends_with_separator(word)) return true;
        return previous && among(kQualifiers, uni::lower(trim_quotes(*previous)));
    }
    return false;
}

std::string mask_secrets(std::string_view input) {
    const std::string text = hide_tokens(hide_private_key_blocks(input));
    const std::string_view tv = text;
    const auto words = split_words(tv);
    // Spans are added in rising order and never overlap, since k moves past each masked word; the
    // rebuild at the end relies on that.
    std::vector<Word> masked;
    auto word_at = [&](size_t k) {
        return tv.substr(words[k].start, words[k].end - words[k].start);
    };
    size_t k = 0;
    while (k < words.size()) {
        const auto word = word_at(k);
        std::optional<std::string_view> prev;
        if (k > 0) prev = word_at(k - 1);
        const size_t sep = word.find_first_of(":=");
        if (sep != std::string_view::npos) {
            const auto key = word.substr(0, sep);
            const auto value = word.substr(sep + 1);
            // The sign cut off at sep is put back as a colon, so that "key=abcd" is tried as
            // "key:" and triggers. An empty value, as in "password:", falls through to the search
            // in the words that follow.
            if (!value.empty() && trigger(std::string(key) + ":", prev)) {
                const auto v = value.substr(0, without_trailing_quotes(value));
                if (!v.empty() && !v.starts_with(kMarker) && codepoint_count(v) >= 4) {
                    const size_t at = words[k].start + sep + 1;
                    masked.push_back({at, at + v.size()});
                }
                ++k;
                continue;
            }
        }
        if (!trigger(word, prev)) {
            ++k;
            continue;
        }
        // Up to three fillers may stand before the value, and a separator on any of them counts as
        // well. In "password is: abcd" the value needs only 4 characters; in "password is changed"
        // there is no separator, so secret_like decides and the word stays.
        bool separated = ends_with_separator(word);
        size_t j = k + 1;
        for (int skipped = 0; skipped < 3 && j < words.size() && filler(word_at(j)); ++skipped, ++j)
            if (ends_with_separator(word_at(j))) separated = true;
        if (j >= words.size()) {
            ++k;
            continue;
        }
        const auto cand = word_at(j);
        const size_t lead = leading_quotes(cand);
        // The marker holds a space and so covers two words, which is why the comparison reads on
        // in the whole text. Its bracket also counts as a quote character, so each offset up to
        // lead is tried, not just the place after trimming.
        bool marker_there = false;
        for (size_t p = 0; p <= lead && !marker_there; ++p)
            marker_there = tv.substr(words[j].start + p).starts_with(kMarker);
        const auto value = trim_quotes(cand);
        const bool mask = !value.empty() && !marker_there &&
                          (separated ? codepoint_count(value) >= 4 : secret_like(value));
        if (mask) {
            const size_t at = words[j].start + lead;
            masked.push_back({at, at + value.size()});
            // Goes on behind the value, so that a masked word is not read as a trigger itself.
            // When nothing is masked, only the trigger is passed, and a skipped filler such as
            // "key" still gets its own turn.
            k = j + 1;
        } else {
            ++k;
        }
    }
    if (masked.empty()) return text;
    std::string out;
    size_t pos = 0;
    for (const auto& m : masked) {
        out.append(tv.substr(pos, m.start - pos));
        out.append(kMarker);
        pos = m.end;
    }
    out.append(tv.substr(pos));
    return out;
}

}  // namespace vorlo::assistant::redact
