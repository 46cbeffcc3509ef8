#pragma once
// Reading helpers shared by the strategy records: the array form with
// members that may be left off at the end, and internally tagged unions
// whose tag may stand anywhere in the object.
#include <array>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/json.h"
#include "platform/json_reader.h"

namespace vorlo::bot::strategy::model {

// For an array `v` of fewer than `fields` values: fails with
// "invalid length {k}, expected {what} with {fields} elements" ("struct
// Fill", "struct variant GridRange::Absolute"), k the first missing index
// not listed in `may_miss`. Succeeds for anything else; the record reader
// then runs with array_form(0).
Status array_length(const json::Ctx& c, const json::Value& v, std::string_view what, size_t fields,
                    std::initializer_list<size_t> may_miss = {});

// The tag of an internally tagged object: member `key`, wherever it stands,
// a string naming one of `names`. A missing tag, a repeated tag, an unknown
// text or a value that is not a string fails; a `v` that is not an object
// fails with "invalid type: {}, expected {expected}".
Result<size_t> read_tag(const json::Ctx& c, const json::Value& v, std::string_view key,
                        std::span<const std::string_view> names, std::string_view expected);

// The tag value alone (the first element of a tagged array form).
Result<size_t> read_tag_value(const json::Ctx& c, const json::Value& v,
                              std::span<const std::string_view> names);

// The values after the tag of a tagged array form, as an array of their own.
json::Value array_rest(const json::Value& v);

// Reads an enumeration listed in `names` into `out`.
template <class E, size_t N>
Status read_enum(const json::Ctx& c, const json::Value& v,
                 const std::array<std::string_view, N>& names, E& out) {
    auto i = json::read_enum_index(c, v, names);
    if (!i) return Err{i.error()};
    out = static_cast<E>(*i);
    return {};
}

// A Json value of an optional: the value, or null.
template <class T>
Json opt_json(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

}  // namespace vorlo::bot::strategy::model
