/*
 * Supplies the checks and tag lookups that the record readers run before reading the members
 * themselves.
 */
#include "bot/strategy/model/read_util.h"

#include <algorithm>

namespace vorlo::bot::strategy::model {

Status array_length(const json::Ctx& c, const json::Value& v, std::string_view what, size_t fields,
                    std::initializer_list<size_t> may_miss) {
    if (!v.is_array()) return {};
    // Starts at the first absent index, so a full or longer array never enters the loop and
    // passes.
    for (size_t k = v.items.size(); k < fields; ++k) {
        if (std::find(may_miss.begin(), may_miss.end(), k) != may_miss.end()) continue;
        return c.invalid_length(
            k, std::string(what) + " with " + std::to_string(fields) + " elements", v);
    }
    return {};
}

Result<size_t> read_tag_value(const json::Ctx& c, const json::Value& v,
                              std::span<const std::string_view> names) {
    // Tested before the name lookup so that a number or null gets this type error.
    if (!v.is_string()) return c.invalid_type(v, "variant identifier");
    return json::read_enum_index(c, v, names);
}

Result<size_t> read_tag(const json::Ctx& c, const json::Value& v, std::string_view key,
                        std::span<const std::string_view> names, std::string_view expected) {
    size_t tag = 0;
    json::ObjectReader rd(c, v, "");
    rd.expected(std::string(expected));
    rd.custom(key, true, [&](const json::Ctx& cx, const json::Value& x) -> Status {
        auto i = read_tag_value(cx, x, names);
        if (!i) return Err{i.error()};
        tag = *i;
        return {};
    });
    // Must succeed before `tag` is used; otherwise a missing member would pass as variant 0.
    VORLO_TRY(rd.finish());
    return tag;
}

json::Value array_rest(const json::Value& v) {
    json::Value out;
    out.type = json::Type::Array;
    out.end = v.end;
    // The guard keeps begin() + 1 valid for an empty array; a lone tag also yields an empty rest.
    if (v.items.size() > 1) out.items.assign(v.items.begin() + 1, v.items.end());
    return out;
}

}  // namespace vorlo::bot::strategy::model
