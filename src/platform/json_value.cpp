/*
 * Turns JSON text into a tree of Value nodes and converts that tree to and from Json. In parse(),
 * nlohmann's lexer drives Builder, which stacks the open containers and hands each finished value
 * to its parent, while CountingIter records how far the lexer has read in a counter that parse()
 * owns and both share. parse_secret() uses SecretParser instead, whose check() must succeed before
 * build() runs, because the second pass replays the counts of the first and drops its own result.
 * Errors from parse() carry a position worked out by line_col, those from parse_secret() none.
 */
#include "platform/json_value.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

#include "platform/secret_string.h"
#include "platform/text.h"

namespace vorlo::json {

// Anything but a number gives NaN, so an ordinary comparison with the result is false. Integers
// beyond 2^53 are rounded: 9007199254740993 comes back as 9007199254740992.
double Value::as_double() const {
    switch (type) {
        case Type::Int:
            return static_cast<double>(i);
        case Type::UInt:
            return static_cast<double>(u);
        case Type::Double:
            return d;
        default:
            return std::nan("");
    }
}

// A linear scan in source order, so for {"a":1,"a":2} it finds 1, while to_json keeps 2. A value
// that is not an object has no members and gives nullptr. The pointer leads into members and lasts
// only until that vector changes.
const Value* Value::find(std::string_view key) const {
    for (const auto& [k, v] : members)
        if (k == key) return &v;
    return nullptr;
}

Value Value::string(std::string v) {
    Value out;
    out.type = Type::String;
    out.s = std::move(v);
    return out;
}
Value Value::number(double v) {
    Value out;
    out.type = Type::Double;
    out.d = v;
    return out;
}
Value Value::integer(int64_t v) {
    Value out;
    // The sign alone picks the field, so a non-negative integer has one form however it arrived: 5
    // and 0 become UInt, -5 becomes Int.
    if (v < 0) {
        out.type = Type::Int;
        out.i = v;
    } else {
        out.type = Type::UInt;
        out.u = static_cast<uint64_t>(v);
    }
    return out;
}
Value Value::boolean(bool v) {
    Value out;
    out.type = Type::Bool;
    out.b = v;
    return out;
}

namespace {

// Counts how far the lexer has read, so each SAX event knows where its
// value ended.
struct CountingIter {
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;
    const char* p = nullptr;
    const char* base = nullptr;
    // Shared by every copy of the iterator, so the copies the lexer makes all report to one
    // counter.
    size_t* furthest = nullptr;
    reference operator*() const {
        // Reading the byte at offset 0 makes the count 1. The counter only grows, so looking at an
        // earlier byte again cannot lower it.
        size_t off = static_cast<size_t>(p - base) + 1;
        if (off > *furthest) *furthest = off;
        return *p;
    }
    CountingIter& operator++() {
        ++p;
        return *this;
    }
    CountingIter operator++(int) {
        auto t = *this;
        ++p;
        return t;
    }
    bool operator==(const CountingIter& o) const { return p == o.p; }
    bool operator!=(const CountingIter& o) const { return p != o.p; }
};

// Receives the SAX events in text order. A handler that returns false stops the parse, and the
// fields then tell parse() why.
class Builder : public nlohmann::json_sax<Json> {
  public:
    Builder(unsigned max_depth, const size_t* furthest)
        : max_depth_(max_depth), furthest_(furthest) {}

    bool null() override { return put(Value{}); }
    bool boolean(bool v) override { return put(Value::boolean(v)); }
    bool number_integer(number_integer_t v) override { return put(Value::integer(v)); }
    // Skips Value::integer, which takes an int64_t: a value above 9223372036854775807 would not
    // fit there.
    bool number_unsigned(number_unsigned_t v) override {
        Value x;
        x.type = Type::UInt;
        x.u = v;
        return put(std::move(x));
    }
    bool number_float(number_float_t v, const string_t&) override { return put(Value::number(v)); }
    bool string(string_t& v) override { return put(Value::string(std::move(v))); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(Type::Object); }
    // The key waits here until its value is complete. In {"a":{"b":1}} both a and b are waiting
    // when 1 arrives; b is taken first, and a only when the inner object closes. Taking from the
    // back therefore always matches a key with its own value.
    bool key(string_t& k) override {
        keys_.push_back(std::move(k));
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Type::Array); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& e) override {
        error_pos_ = position;
        // Rests on the wording of nlohmann's message, so a change of that wording changes which
        // error parse() reports.
        at_eof = std::string_view(e.what()).find("end of input") != std::string_view::npos;
        return false;
    }

    // Set as soon as the outermost value is complete, and left set if the text after it is then
    // refused. parse() relies on this to recognise trailing characters.
    std::optional<Value> root;
    std::optional<size_t> error_pos_;
    bool too_deep = false;
    bool at_eof = false;

  private:
    bool open(Type t) {
        // The stack size is the number of containers already open. With a limit of 1, [1] passes
        // and [[1]] is refused; with 0 only scalars pass.
        if (stack_.size() >= max_depth_) {
            too_deep = true;
            return false;
        }
        Value v;
        v.type = t;
        stack_.push_back(std::move(v));
        return true;
    }
    bool close() {
        // The container leaves the stack before put() runs, so that put() sees its parent on top,
        // or an empty stack if it was the root.
        Value v = std::move(stack_.back());
        stack_.pop_back();
        return put(std::move(v));
    }
    bool put(Value v) {
        // Stamped when the value completes, so a container gets the count reached at its closing
        // bracket and not at its opening one.
        v.end = static_cast<uint32_t>(*furthest_);
        if (stack_.empty()) {
            root = std::move(v);
            return true;
        }
        Value& top = stack_.back();
        // Only arrays and objects are ever pushed by open(), so anything that is not an array here
        // is an object with a key waiting in keys_.
        if (top.type == Type::Array) {
            top.items.push_back(std::move(v));
        } else {
            top.members.emplace_back(std::move(keys_.back()), std::move(v));
            keys_.pop_back();
        }
        return true;
    }

    unsigned max_depth_;
    const size_t* furthest_;
    // Open containers, outermost first. A child is not yet part of its parent while it is here; it
    // joins on closing.
    std::vector<Value> stack_;
    std::vector<std::string> keys_;
};

// The strict reader of parse_secret: one pass checks the text and counts
// the members of every container; the second builds the tree in place, each
// container reserved to its count and each string to its raw length (its
// decoded text is never longer), so nothing grows and nothing is moved.
class SecretParser {
  public:
    SecretParser(std::string_view text, unsigned max_depth) : t_(text), max_depth_(max_depth) {}

    // Without an output node nothing is decoded or stored except the counts. The same grammar code
    // serves both passes, which is what keeps their order of containers equal.
    bool check() {
        build_ = false;
        return document(nullptr);
    }
    // Needs a preceding check() that returned true on this object, and a freshly made Value. Its
    // result is not looked at, since the same text has already passed.
    void build(Value& out) {
        build_ = true;
        next_count_ = 0;
        document(&out);
    }

  private:
    bool document(Value* out) {
        i_ = 0;
        // parse() skips a leading byte order mark.
        if (t_.substr(0, 3) == "\xEF\xBB\xBF") i_ = 3;
        skip_ws();
        if (!value(out, 0)) return false;
        skip_ws();
        // Whatever is left after the white space refuses the text, a NUL byte included.
        return i_ == t_.size();
    }

    bool at_end() const { return i_ >= t_.size(); }
    // The cast makes bytes from 0x80 up compare as 128 to 255 even where char is signed. Call it
    // only when at_end() is false.
    unsigned char peek() const { return static_cast<unsigned char>(t_[i_]); }
    void skip_ws() {
        while (!at_end() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r'))
            ++i_;
    }
    bool literal(std::string_view word) {
        // substr is clipped at the end of the text, so a cut-off "tru" simply compares unequal.
        // For "truex" the word matches, and the caller refuses the x that follows.
        if (t_.substr(i_, word.size()) != word) return false;
        i_ += word.size();
        return true;
    }

    bool value(Value* out, unsigned depth) {
        if (at_end()) return false;
        bool ok = false;
        switch (t_[i_]) {
            case '{':
                ok = object(out, depth);
                break;
            case '[':
                ok = array(out, depth);
                break;
            case '"':
                if (out) out->type = Type::String;
                ok = string(out ? &out->s : nullptr);
                break;
            case 't':
                ok = literal("true");
                if (out) *out = Value::boolean(true);
                break;
            case 'f':
                ok = literal("false");
                if (out) *out = Value::boolean(false);
                break;
            case 'n':
                // Nothing to write: the node is new and its type is already Null.
                ok = literal("null");
                break;
            default:
                // Every other character lands here, and number() refuses whatever does not start
                // with a minus sign or a digit.
                ok = number(out);
                break;
        }
        // Has to come last: the assignments to *out replace the whole node and would set end back
        // to 0.
        if (ok && out) out->end = static_cast<uint32_t>(i_);
        return ok;
    }

    // The check counts each container's members in the order the
    // containers open; the build reads them back in that order.
    uint32_t built_count() { return counts_[next_count_++]; }
    static bool digit(unsigned char c) { return c >= '0' && c <= '9'; }

    // An object or an array at i_: `reserve(count)` sizes the container
    // when building, `element()` reads one member or item.
    template <class Reserve, class Element>
    bool container(unsigned depth, char close, Reserve reserve, Element element) {
        // depth is the number of containers around this one, so the limit falls where Builder's
        // does. It also bounds the recursion through value().
        if (depth >= max_depth_) return false;
        ++i_;
        // An index and not a reference, because nested containers append to counts_ and may move
        // its storage. Each slot is taken before the children are read: {"a":[1,2,3],"b":4} gives
        // 2 for the object, then 3 for the array.
        const size_t slot = counts_.size();
        if (!build_) counts_.push_back(0);
        // Must precede the first element. If the vector grew later, its values would be moved, and
        // a short string kept inside the std::string object would leave its characters behind in
        // the freed storage.
        if (build_) reserve(built_count());
        skip_ws();
        // The only place where a container may close without an element. After a comma the loop
        // insists on another one, so [] passes and [1,] is refused.
        if (!at_end() && t_[i_] == close) {
            ++i_;
            return true;
        }
        for (;;) {
            skip_ws();
            if (!element()) return false;
            if (!build_) ++counts_[slot];
            skip_ws();
            if (at_end()) return false;
            if (t_[i_] == ',') {
                ++i_;
                continue;
            }
            if (t_[i_] != close) return false;
            ++i_;
            return true;
        }
    }

    bool object(Value* out, unsigned depth) {
        if (out) out->type = Type::Object;
        // The lambda uses out without a null test because container() calls it only when building,
        // when out is set.
        return container(
            depth, '}', [out](size_t n) { out->members.reserve(n); },
            [&] {
                if (at_end() || t_[i_] != '"') return false;
                // The member is created before its key is read, so key and value are decoded
                // straight into their final place. A repeated key gets a member of its own.
                std::pair<std::string, Value>* member =
                    out ? &out->members.emplace_back() : nullptr;
                if (!string(member ? &member->first : nullptr)) return false;
                skip_ws();
                if (at_end() || t_[i_] != ':') return false;
                ++i_;
                skip_ws();
                return value(member ? &member->second : nullptr, depth + 1);
            });
    }

    bool array(Value* out, unsigned depth) {
        if (out) out->type = Type::Array;
        return container(
            depth, ']', [out](size_t n) { out->items.reserve(n); },
            [&] { return value(out ? &out->items.emplace_back() : nullptr, depth + 1); });
    }

    static int hex(unsigned char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    // Reads four digits of either case and moves past them. For 00e9 the sum runs 0, 0, 14, 14 *
    // 16 + 9 = 233, which is U+00E9.
    bool hex4(uint32_t& out) {
        if (t_.size() - i_ < 4) return false;
        out = 0;
        for (int k = 0; k < 4; ++k) {
            const int d = hex(peek());
            if (d < 0) return false;
            out = out * 16 + static_cast<uint32_t>(d);
            ++i_;
        }
        return true;
    }
    // Spreads the code point over one to four bytes, six bits in each byte after the first: U+20AC
    // becomes E2 82 AC. The caller passes no surrogates, and the largest pair gives 0x10FFFF, so
    // four bytes are enough.
    static void put_utf8(std::string& s, uint32_t cp) {
        if (cp < 0x80) {
            s.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    // A UTF-8 sequence of RFC 3629 starting at i_ (its lead byte at least
    // 0x80): its length, or 0.
    size_t utf8_length() const {
        const unsigned char c = peek();
        size_t n = 0;
        // Bounds for the second byte only; later ones use 0x80 to 0xBF. The narrowed cases refuse
        // overlong forms (after E0 and F0), surrogates (after ED) and code points above 0x10FFFF
        // (after F4).
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            n = 2;
        } else if (c == 0xE0) {
            n = 3, lo = 0xA0;
        } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
            n = 3;
        } else if (c == 0xED) {
            n = 3, hi = 0x9F;
        } else if (c == 0xF0) {
            n = 4, lo = 0x90;
        } else if (c >= 0xF1 && c <= 0xF3) {
            n = 4;
        } else if (c == 0xF4) {
            n = 4, hi = 0x8F;
        } else {
            return 0;
        }
        // A sequence cut off by the end of the text is refused before its bytes are read.
        if (t_.size() - i_ < n) return 0;
        for (size_t k = 1; k < n; ++k) {
            const auto b = static_cast<unsigned char>(t_[i_ + k]);
            if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return 0;
        }
        return n;
    }

    // A string token at i_ (its opening quote): checked, and decoded into
    // `out` when building.
    bool string(std::string* out) {
        const size_t start = ++i_;
        if (out) {
            // The raw text is never shorter than what it decodes to.
            const size_t close = raw_end(start);
            out->reserve(close - start);
        }
        while (!at_end()) {
            const unsigned char c = peek();
            if (c == '"') {
                ++i_;
                return true;
            }
            // Control characters, a raw line break among them, are accepted only in escaped form.
            if (c < 0x20) return false;
            if (c == '\\') {
                ++i_;
                if (at_end()) return false;
                const char e = t_[i_++];
                char plain = 0;
                switch (e) {
                    case '"':
                    case '\\':
                    case '/':
                        plain = e;
                        break;
                    case 'b':
                        plain = '\b';
                        break;
                    case 'f':
                        plain = '\f';
                        break;
                    case 'n':
                        plain = '\n';
                        break;
                    case 'r':
                        plain = '\r';
                        break;
                    case 't':
                        plain = '\t';
                        break;
                    case 'u': {
                        uint32_t cp = 0;
                        if (!hex4(cp)) return false;
                        // A low surrogate is valid only as the second half of a pair, which is
                        // read below, so one found first is refused.
                        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
                        if (cp >= 0xD800 && cp <= 0xDBFF) {
                            uint32_t low = 0;
                            if (t_.substr(i_, 2) != "\\u") return false;
                            i_ += 2;
                            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        }
                        if (out) put_utf8(*out, cp);
                        // Goes on with the while loop, past the push_back of plain, since the
                        // character has already been appended.
                        continue;
                    }
                    default:
                        return false;
                }
                if (out) out->push_back(plain);
                continue;
            }
            size_t n = 1;
            // Multi-byte characters are checked as a whole and then copied unchanged; plain ASCII
            // keeps n at 1.
            if (c >= 0x80 && (n = utf8_length()) == 0) return false;
            if (out) out->append(t_.substr(i_, n));
            i_ += n;
        }
        return false;
    }
    // Where the string whose text starts at `from` closes (the text is
    // checked already when building).
    size_t raw_end(size_t from) const {
        // A backslash skips the character after it too, so an escaped quote does not end the
        // string: in a\"b" the scan visits 0, 1, 3 and stops at 4. The min below covers a final
        // backslash, which would step past the end.
        size_t k = from;
        while (k < t_.size() && t_[k] != '"') k += t_[k] == '\\' ? 2 : 1;
        return std::min(k, t_.size());
    }

    // A number as parse() reads it: an integer that fits is one (negative:
    // Int, else UInt, "-0" too), anything else a finite double.
    bool number(Value* out) {
        const size_t start = i_;
        if (!at_end() && t_[i_] == '-') ++i_;
        if (at_end() || !digit(peek())) return false;
        // A leading zero ends the integer part. In 01 the 1 stays unread, and the caller refuses
        // it as neither a separator nor the end.
        if (t_[i_] == '0') {
            ++i_;
        } else {
            while (!at_end() && digit(peek())) ++i_;
        }
        // Decided by spelling, not by value: 1.0 and 1e2 become Double although they are whole
        // numbers.
        bool integer = true;
        if (!at_end() && t_[i_] == '.') {
            integer = false;
            ++i_;
            if (at_end() || !digit(peek())) return false;
            while (!at_end() && digit(peek())) ++i_;
        }
        if (!at_end() && (t_[i_] == 'e' || t_[i_] == 'E')) {
            integer = false;
            ++i_;
            if (!at_end() && (t_[i_] == '+' || t_[i_] == '-')) ++i_;
            if (at_end() || !digit(peek())) return false;
            while (!at_end() && digit(peek())) ++i_;
        }
        const std::string_view token = t_.substr(start, i_ - start);
        if (integer) {
            if (token[0] == '-') {
                int64_t v = 0;
                auto r = std::from_chars(token.data(), token.data() + token.size(), v);
                if (r.ec == std::errc()) {
                    if (out) *out = Value::integer(v);
                    return true;
                }
            } else {
                uint64_t v = 0;
                auto r = std::from_chars(token.data(), token.data() + token.size(), v);
                // An integer out of range falls through to the double below: 18446744073709551615
                // is still UInt, while 18446744073709551616 becomes a Double.
                if (r.ec == std::errc()) {
                    if (out) {
                        out->type = Type::UInt;
                        out->u = v;
                    }
                    return true;
                }
            }
        }
        // Numbers are no secret: a plain copy to end with a NUL.
        const std::string text(token);
        char* end = nullptr;
        const double d = c_strtod(text.c_str(), &end);
        // Keeps infinities and NaN out of the tree this parser builds.
        if (!std::isfinite(d)) return false;
        if (out) *out = Value::number(d);
        return true;
    }

    // A view, so the caller's text has to outlive the parser and stay unchanged between the two
    // passes.
    std::string_view t_;
    unsigned max_depth_;
    // Never exceeds t_.size(). The subtractions in hex4 and utf8_length would wrap without that,
    // and substr would throw.
    size_t i_ = 0;
    bool build_ = false;
    std::vector<uint32_t> counts_;
    size_t next_count_ = 0;
};

std::string at_text(std::string_view text, size_t off) {
    auto [l, c] = line_col(text, static_cast<uint32_t>(off));
    return " at line " + std::to_string(l) + " column " + std::to_string(c);
}

}  // namespace

std::pair<uint32_t, uint32_t> line_col(std::string_view text, uint32_t offset) {
    uint32_t line = 1, col = 0;
    size_t n = std::min<size_t>(offset, text.size());
    for (size_t k = 0; k < n; ++k) {
        if (text[k] == '\n') {
            ++line;
            col = 0;
        } else {
            ++col;
        }
    }
    return {line, col};
}

Result<Value> parse(std::string_view text, unsigned max_depth) {
    size_t furthest = 0;
    Builder b(max_depth, &furthest);
    CountingIter first{text.data(), text.data(), &furthest};
    CountingIter last{text.data() + text.size(), text.data(), &furthest};
    // Comments are not JSON: strict, ignore_comments = false.
    bool ok = Json::sax_parse(first, last, &b, nlohmann::detail::input_format_t::json, true, false);
    // The lexer takes a NUL byte for the end of input, so a parse can succeed
    // with text left over. Only a parse that read every byte, the last of
    // them not a NUL, consumed the text.
    const bool stopped_early =
        furthest < text.size() || (furthest > 0 && text[furthest - 1] == '\0');
    if (ok && b.root && !stopped_early) return std::move(*b.root);
    // Tested first because a refusal by open() also ends in failure without a recorded position.
    // The count then stands at the bracket that went too deep.
    if (b.too_deep) return Err{"recursion limit exceeded" + at_text(text, furthest)};
    // The lexer's position already counts the offending character.
    size_t pos = b.error_pos_.value_or(furthest);
    // Has to precede the at_eof test: for text after a complete value nlohmann says it expected
    // the "end of input", which sets at_eof as well.
    if (b.root) return Err{"trailing characters" + at_text(text, pos)};
    // A NUL byte also looks like the end of input to the lexer. With text left over, the error is
    // reported at that place and not at the end of the text.
    if (b.at_eof && !stopped_early)
        return Err{"EOF while parsing a value" + at_text(text, text.size())};
    return Err{"expected value" + at_text(text, pos)};
}

Result<Value> parse_secret(std::string_view text, unsigned max_depth) {
    SecretParser p(text, max_depth);
    if (!p.check()) return Err{"invalid JSON"};
    Value root;
    p.build(root);
    return root;
}

// Copies recursively, with members in the iteration order of j. There is no source text, so end
// stays 0 in every node.
Value from_json(const Json& j) {
    Value v;
    switch (j.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            break;
        case Json::value_t::boolean:
            v = Value::boolean(j.get<bool>());
            break;
        case Json::value_t::number_integer:
            // A signed integer that is not negative comes out as UInt, the same form the parsers
            // give it.
            v = Value::integer(j.get<int64_t>());
            break;
        case Json::value_t::number_unsigned:
            v.type = Type::UInt;
            v.u = j.get<uint64_t>();
            break;
        case Json::value_t::number_float:
            v = Value::number(j.get<double>());
            break;
        case Json::value_t::string:
            v = Value::string(j.get<std::string>());
            break;
        case Json::value_t::array:
            v.type = Type::Array;
            for (const auto& e : j) v.items.push_back(from_json(e));
            break;
        case Json::value_t::object:
            v.type = Type::Object;
            for (auto it = j.begin(); it != j.end(); ++it)
                v.members.emplace_back(it.key(), from_json(it.value()));
            break;
        // Binary data has no counterpart among the types here and becomes Null.
        case Json::value_t::binary:
            break;
    }
    return v;
}

Json to_json(const Value& v) {
    switch (v.type) {
        case Type::Null:
            return nullptr;
        case Type::Bool:
            return v.b;
        case Type::Int:
            return v.i;
        case Type::UInt:
            return v.u;
        case Type::Double:
            return v.d;
        case Type::String:
            return v.s;
        case Type::Array: {
            Json a = Json::array();
            for (const auto& e : v.items) a.push_back(to_json(e));
            return a;
        }
        case Type::Object: {
            Json o = Json::object();
            for (const auto& [k, e] : v.members) o[k] = to_json(e);
            return o;
        }
    }
    // Every Type returns above, so only a value outside the enum gets here.
    return nullptr;
}

// Visits every node whatever its type, since fields not in use are just empty. Numbers and
// booleans are left as they are.
void wipe(Value& v) {
    wipe_std_string(v.s);
    // Bound by reference, so the key inside the tree is overwritten and not a copy of it.
    for (auto& [k, m] : v.members) {
        wipe_std_string(k);
        wipe(m);
    }
    for (auto& e : v.items) wipe(e);
}

}  // namespace vorlo::json
