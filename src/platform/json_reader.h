#pragma once
// Strict record reader over json::Value. Its rules and messages are those the
// stored and exchanged forms rely on:
//  - members in any order, unknown members skipped;
//  - a known member given twice: "duplicate field `x`";
//  - a missing required member, checked after the whole object, the first in
//    declared order: "missing field `x`";
//  - enum texts matched byte for byte, "unknown variant `x`, expected ...";
//  - the one-member object form of unit enums ({"live": null});
//  - integers checked by width (3.0 is not an integer);
//  - null is absent only for optional members;
//  - optionally the array form of a record (values in declared order).
// A read from JSON text appends " at line L column C" to its message; a read
// from a parsed document (command arguments) does not.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_value.h"
#include "platform/result.h"

namespace vorlo::json {

enum class Source : uint8_t { Text, Document };

class Ctx {
  public:
    Ctx() = default;  // a parsed document
    explicit Ctx(std::string_view text) : source_(Source::Text), text_(text) {}
    Source source() const { return source_; }

    // " at line L column C" for text reads, "" otherwise.
    std::string at(const Value& v) const;
    Err fail(std::string msg, const Value& near) const { return Err{std::move(msg) + at(near)}; }
    Err invalid_type(const Value& v, std::string_view expected) const;
    Err invalid_value(const Value& v, std::string_view expected) const;
    Err invalid_length(size_t n, std::string_view expected, const Value& near) const;

  private:
    Source source_ = Source::Document;
    std::string_view text_;
};

// "string \"x\"", "integer `5`", "floating point `2.5`", "boolean `true`",
// "null", "sequence", "map".
std::string unexpected(const Value& v);
// "`a` or `b`" / "one of `a`, `b`, `c`".
std::string expected_list(std::span<const std::string_view> names);

// Unit-enum reading; returns the index of the variant.
Result<size_t> read_enum_index(const Ctx& c, const Value& v,
                               std::span<const std::string_view> names);

// Primitive readers.
Status read_value(const Ctx& c, const Value& v, bool& out);
Status read_value(const Ctx& c, const Value& v, uint8_t& out);
Status read_value(const Ctx& c, const Value& v, uint16_t& out);
Status read_value(const Ctx& c, const Value& v, uint32_t& out);
Status read_value(const Ctx& c, const Value& v, uint64_t& out);
Status read_value(const Ctx& c, const Value& v, int32_t& out);
Status read_value(const Ctx& c, const Value& v, int64_t& out);
Status read_value(const Ctx& c, const Value& v, double& out);
Status read_value(const Ctx& c, const Value& v, std::string& out);
Status read_value(const Ctx& c, const Value& v, Value& out);  // anything, kept as is

// Declared up front so that nested containers find each other.
template <class T>
Status read_value(const Ctx& c, const Value& v, T& out);
template <class T>
Status read_value(const Ctx& c, const Value& v, std::optional<T>& out);
template <class T>
Status read_value(const Ctx& c, const Value& v, std::vector<T>& out);
template <class T>
Status read_value(const Ctx& c, const Value& v, std::map<std::string, T>& out);

// Records and enums provide `Status read_json(const Ctx&, const Value&, T&)`
// beside their type; it is found by argument-dependent lookup.
template <class T>
Status read_value(const Ctx& c, const Value& v, T& out) {
    return read_json(c, v, out);
}

template <class T>
Status read_value(const Ctx& c, const Value& v, std::optional<T>& out) {
    if (v.is_null()) {
        out.reset();
        return {};
    }
    T x{};
    VORLO_TRY(read_value(c, v, x));
    out = std::move(x);
    return {};
}

template <class T>
Status read_value(const Ctx& c, const Value& v, std::vector<T>& out) {
    if (!v.is_array()) return c.invalid_type(v, "a sequence");
    std::vector<T> tmp;
    tmp.reserve(v.items.size());
    for (const auto& e : v.items) {
        T x{};
        VORLO_TRY(read_value(c, e, x));
        tmp.push_back(std::move(x));
    }
    out = std::move(tmp);
    return {};
}

// Maps keep the value of the last occurrence of a key.
template <class T>
Status read_value(const Ctx& c, const Value& v, std::map<std::string, T>& out) {
    if (!v.is_object()) return c.invalid_type(v, "a map");
    std::map<std::string, T> tmp;
    for (const auto& [k, e] : v.members) {
        T x{};
        VORLO_TRY(read_value(c, e, x));
        tmp[k] = std::move(x);
    }
    out = std::move(tmp);
    return {};
}

// Field-by-field record reader. Register the fields in declared order, then
// call finish(). Members are visited in source order, so the first fault in
// the text is the one reported.
class ObjectReader {
  public:
    // `what` is the record's name ("BotConfig"); type errors expect
    // "struct BotConfig" unless expected() says otherwise.
    ObjectReader(const Ctx& c, const Value& v, std::string_view what);

    template <class T>
    ObjectReader& req(std::string_view key, T& out) {
        return add(key, Need::Required,
                   [&out](const Ctx& c, const Value& v) { return read_value(c, v, out); });
    }
    // Missing members keep the value `out` already holds.
    template <class T>
    ObjectReader& def(std::string_view key, T& out) {
        return add(key, Need::Default,
                   [&out](const Ctx& c, const Value& v) { return read_value(c, v, out); });
    }
    template <class T>
    ObjectReader& opt(std::string_view key, std::optional<T>& out) {
        return add(key, Need::Default,
                   [&out](const Ctx& c, const Value& v) { return read_value(c, v, out); });
    }
    using FieldFn = std::function<Status(const Ctx&, const Value&)>;
    ObjectReader& custom(std::string_view key, bool required, FieldFn fn) {
        return add(key, required ? Need::Required : Need::Default, std::move(fn));
    }

    // Also accept an array of the values in declared order; fewer than
    // `min_len` values is a length error.
    ObjectReader& array_form(size_t min_len) {
        array_min_ = min_len;
        return *this;
    }
    // Text of the expectation in type errors, e.g. "internally tagged enum X".
    ObjectReader& expected(std::string text) {
        expected_ = std::move(text);
        return *this;
    }
    // Was the member present (after finish())?
    bool seen(std::string_view key) const;

    Status finish();

  private:
    enum class Need : uint8_t { Required, Default };
    struct Field {
        std::string_view key;
        Need need;
        FieldFn fn;
        bool seen = false;
    };
    ObjectReader& add(std::string_view key, Need need, FieldFn fn) {
        fields_.push_back(Field{key, need, std::move(fn)});
        return *this;
    }

    const Ctx& c_;
    const Value& v_;
    std::string what_;
    std::string expected_;
    std::optional<size_t> array_min_;
    std::vector<Field> fields_;
};

// Reading a whole record from text: parse (depth-capped), read, and refuse
// anything after the value.
template <class T>
Result<T> read_text(std::string_view text, unsigned max_depth = kDefaultMaxDepth) {
    VORLO_ASSIGN_OR_RETURN(auto v, parse(text, max_depth));
    Ctx c(text);
    T out{};
    VORLO_TRY(read_value(c, v, out));
    return out;
}

// Reading a record from a parsed document (command arguments, imports).
template <class T>
Result<T> read_doc(const Value& v) {
    Ctx c;
    T out{};
    VORLO_TRY(read_value(c, v, out));
    return out;
}

}  // namespace vorlo::json
