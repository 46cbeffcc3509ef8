#pragma once
// The records description (command_records.json) as the contract test reads
// it: each record's members with their types and flags, a check of a written
// JSON value against a record, and samples built from it.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"

namespace vorlo::records {

struct Type {
    enum class Kind : uint8_t { String, Boolean, Number, Integer, Any, Named, Array, Map, Tuple };
    Kind kind = Kind::Any;
    bool nullable = false;
    // Integer: its range.
    bool is_signed = false;
    int bits = 64;
    // Named: the record or enumeration.
    std::string name;
    // Array, Map: one item; Tuple: each.
    std::vector<Type> items;
    std::string text;  // as written in the description
};

struct Member {
    std::string key;
    Type type;
    bool optional = false;
    bool input = false;
    std::optional<Json> def;
    bool omitted = false;
    // May the writer leave it out?
    bool may_be_missing() const { return optional || omitted || input; }
};

struct Variant {
    std::string text;
    std::vector<Member> members;
};

struct Record {
    std::string name;
    std::vector<Member> members;  // a plain record
    std::string tag;              // a tagged union: the tag first, then a variant's members
    std::vector<Variant> variants;
    bool is_union() const { return !tag.empty(); }
};

class Description {
  public:
    explicit Description(std::string_view text);

    const Record* record(std::string_view name) const;
    const std::vector<std::string>* enumeration(std::string_view name) const;
    std::vector<std::string> record_names() const;
    // A type text ("array of X", "X or null", ...).
    Type parse_type(std::string_view text) const;

    // What is wrong with `value` as a `type` written by the back end, one
    // line each, naming the path ("" when nothing is). Every member seen
    // present and not null is marked in `seen` as "Record.key"; every
    // variant as "Record#text".
    std::vector<std::string> check_written(const Type& type, const Json& value,
                                           std::set<std::string>* seen = nullptr) const;

    // A value of `type` with every member present and not null, texts and
    // numbers distinct and unlike each member's default; `pick` chooses
    // among the variants of a union and the texts of an enumeration.
    Json sample(const Type& type, unsigned pick) const;

    // The members of a record that a writer must (may) produce, and so
    // the "Record.key" names a complete set of written samples covers.
    std::vector<std::string> coverage_names(std::string_view record) const;

  private:
    void check(const Type& t, const Json& v, const std::string& path, std::vector<std::string>& out,
               std::set<std::string>* seen) const;
    void check_members(const Record& r, const std::vector<Member>& ms, const Json& v, size_t from,
                       const std::string& path, std::vector<std::string>& out,
                       std::set<std::string>* seen) const;
    Json sample_inner(const Type& t, unsigned pick, unsigned& n, const Json* avoid) const;

    std::map<std::string, std::vector<std::string>, std::less<>> enums_;
    std::map<std::string, Record, std::less<>> records_;
};

// The description of this build.
const Description& description();

}  // namespace vorlo::records
