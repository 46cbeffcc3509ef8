#pragma once
// Each record's writer and reader, found by argument-dependent lookup beside
// its type, behind one shape the contract test can run over every record.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fill.h"
#include "platform/json.h"
#include "platform/json_reader.h"
#include "platform/result.h"

namespace vorlo::records {

template <class T>
concept WritesInto = requires(Json& j, const T& x) {
    to_json(j, x);
};
template <class T>
concept WritesOut = requires(const T& x) {
    { to_json(x) } -> std::convertible_to<Json>;
};
template <class T>
concept Reads = requires(const json::Ctx& c, const json::Value& v, T& x) {
    read_json(c, v, x);
};

template <class T>
Json write(const T& x) {
    if constexpr (WritesInto<T>) {
        Json j;
        to_json(j, x);
        return j;
    } else {
        return to_json(x);
    }
}

// Is a member still as built? For records nothing writes back: a member
// the reader left alone was read under a key the description lacks.
template <class F>
bool as_built(const F& f) {
    if constexpr (std::is_same_v<F, SecretString>) {
        return f.view().empty();
    } else if constexpr (IsOptional<F>::value) {
        return !f.has_value();
    } else if constexpr (std::is_same_v<F, json::Value>) {
        return f.is_null();
    } else {
        return f == F{};
    }
}

template <class T>
std::vector<std::string> left_as_built(const T& x) {
    std::vector<std::string> out;
    if constexpr (IsVariant<T>::value) {
        std::visit([&out](const auto& alt) { out = left_as_built(alt); }, x);
    } else if constexpr (std::is_aggregate_v<T> && !IsArray<T>::value) {
        size_t i = 0;
        boost::pfr::for_each_field(x, [&](const auto& f) {
            if (as_built(f)) out.push_back("member #" + std::to_string(i));
            ++i;
        });
    }
    return out;
}

// One record of the description as the back end has it: written instances
// (a default-built one first where that is one), and the reader with the
// writer behind it.
struct Case {
    std::string name;
    std::function<std::vector<Json>()> written;  // empty when nothing writes it
    std::function<Result<std::optional<Json>>(const json::Value&)>
        reread;  // empty when nothing reads it
    // Reader only: the members a read left as built.
    std::function<Result<std::vector<std::string>>(const json::Value&)> unread;
};

// Enough fills to meet each value of most enumerations.
inline constexpr unsigned kFillPicks = 8;

template <class T>
Case typed(std::string name) {
    Case c{.name = std::move(name), .written = {}, .reread = {}, .unread = {}};
    constexpr bool writes = WritesInto<T> || WritesOut<T>;
    if constexpr (writes) {
        c.written = [] {
            std::vector<Json> out;
            if constexpr (Fill<T>::built) out.push_back(write(T{}));
            for (unsigned pick = 0; pick < kFillPicks; ++pick)
                out.push_back(write(filled<T>(pick)));
            return out;
        };
    }
    if constexpr (Reads<T>) {
        c.reread = [](const json::Value& v) -> Result<std::optional<Json>> {
            VORLO_ASSIGN_OR_RETURN(T x, json::read_doc<T>(v));
            if constexpr (writes)
                return std::optional<Json>(write(x));
            else
                return std::optional<Json>();
        };
        if constexpr (!writes) {
            c.unread = [](const json::Value& v) -> Result<std::vector<std::string>> {
                VORLO_ASSIGN_OR_RETURN(T x, json::read_doc<T>(v));
                return left_as_built(x);
            };
        }
    }
    return c;
}

}  // namespace vorlo::records
