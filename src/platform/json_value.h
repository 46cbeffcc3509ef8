#pragma once
// A parsed JSON document that keeps what nlohmann's own tree loses: the
// order of members, members given twice, the integer/float distinction and
// where each value ended in the source text (for reader error positions).
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"

namespace vorlo::json {

enum class Type : uint8_t { Null, Bool, Int, UInt, Double, String, Array, Object };

struct Value {
    Type type = Type::Null;
    bool b = false;
    int64_t i = 0;                                       // Type::Int (negative integers)
    uint64_t u = 0;                                      // Type::UInt (non-negative integers)
    double d = 0;                                        // Type::Double
    std::string s;                                       // Type::String
    std::vector<Value> items;                            // Type::Array
    std::vector<std::pair<std::string, Value>> members;  // Type::Object, in source order
    uint32_t end = 0;  // byte offset just past the value in the source text

    bool is_null() const { return type == Type::Null; }
    bool is_number() const {
        return type == Type::Int || type == Type::UInt || type == Type::Double;
    }
    bool is_integer() const { return type == Type::Int || type == Type::UInt; }
    bool is_string() const { return type == Type::String; }
    bool is_object() const { return type == Type::Object; }
    bool is_array() const { return type == Type::Array; }
    double as_double() const;
    // First member with this key, or nullptr.
    const Value* find(std::string_view key) const;

    static Value string(std::string v);
    static Value number(double v);
    static Value integer(int64_t v);
    static Value boolean(bool v);
};

// The nesting cap of text reads; writers of stored texts keep within it.
inline constexpr unsigned kDefaultMaxDepth = 128;

// Parses text strictly: one value, then only white space up to the last
// byte (no comments; a NUL byte ends nothing). Nesting deeper than max_depth
// is refused, so outside input cannot exhaust the stack.
Result<Value> parse(std::string_view text, unsigned max_depth = kDefaultMaxDepth);

// Parses a text that may hold a secret (a page's message with a password)
// into the same tree as parse(), and refuses exactly what parse() refuses,
// without saying where. Every buffer it fills is one of the tree's own,
// sized before it is filled: no copy of the text's strings (the raw token
// parse()'s lexer keeps, a string buffer outgrown, a vector of values
// moved) is freed unwiped. Wipe the tree when done with it (WipeOnExit).
Result<Value> parse_secret(std::string_view text, unsigned max_depth = kDefaultMaxDepth);

// Conversions to and from the writing type. Duplicate members collapse to
// the last on the way out, as any JSON consumer would see them.
Value from_json(const Json& j);
Json to_json(const Value& v);

// Line and column (1-based) of a byte offset, as a text reader reports them.
std::pair<uint32_t, uint32_t> line_col(std::string_view text, uint32_t offset);

// Overwrites every text of the tree (values and keys): a parsed message may
// hold a password or a key.
void wipe(Value& v);

// Wipes a parse when it goes out of scope, on every way out.
struct WipeOnExit {
    Result<Value>& tree;
    ~WipeOnExit() {
        if (tree.ok()) wipe(*tree);
    }
};

}  // namespace vorlo::json
