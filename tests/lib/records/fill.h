#pragma once
// Fills a record with a value in every member, so that its writer has
// something to say about each: numbers distinct and not 0, texts not empty,
// optionals engaged, lists and maps with one element, the k-th alternative
// of each variant. Plain records are walked member by member (Boost.PFR);
// the few that are not plain aggregates get a Fill specialisation.
#include <boost/pfr.hpp>

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/json.h"
#include "platform/json_value.h"
#include "platform/secret_string.h"

namespace vorlo::records {

struct Filler {
    unsigned next = 1;  // the running counter behind every value
    unsigned pick = 0;  // which alternative of a variant
    unsigned take() { return ++next; }
};

// Specialise with the number of values of an enumeration, so that a fill
// takes its `pick`-th value rather than leaving it as built.
template <class E>
struct EnumCount {
    static constexpr unsigned value = 0;
};

// Specialise for a record that is not a plain aggregate. `built` says
// whether a default-built one is a record the system writes (not so where
// a member carries another record as JSON).
template <class T, class = void>
struct Fill {
    static constexpr bool custom = false;
    static constexpr bool built = true;
};

template <class T>
void fill(T& x, Filler& f);

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class K, class V, class C, class A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};
template <class T>
struct IsVariant : std::false_type {};
template <class... T>
struct IsVariant<std::variant<T...>> : std::true_type {};
template <class T>
struct IsArray : std::false_type {};
template <class T, size_t N>
struct IsArray<std::array<T, N>> : std::true_type {};
template <class T>
struct IsPair : std::false_type {};
template <class A, class B>
struct IsPair<std::pair<A, B>> : std::true_type {};

template <class V, size_t... I>
void fill_variant(V& v, Filler& f, std::index_sequence<I...>) {
    const size_t want = f.pick % sizeof...(I);
    ((want == I ? (void)(v.template emplace<I>(), fill(std::get<I>(v), f)) : (void)0), ...);
}

template <class T>
void fill(T& x, Filler& f) {
    if constexpr (Fill<T>::custom) {
        Fill<T>::apply(x, f);
    } else if constexpr (std::is_same_v<T, bool>) {
        x = true;
    } else if constexpr (std::is_integral_v<T>) {
        // Small enough for every width, and never 0 or 1.
        x = static_cast<T>(f.take() % 100 + 2);
    } else if constexpr (std::is_floating_point_v<T>) {
        x = static_cast<T>(f.take()) + 0.25;
    } else if constexpr (std::is_enum_v<T>) {
        if constexpr (EnumCount<T>::value > 0) x = static_cast<T>(f.pick % EnumCount<T>::value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        x = "s" + std::to_string(f.take());
    } else if constexpr (std::is_same_v<T, SecretString>) {
        x.assign("k" + std::to_string(f.take()));
    } else if constexpr (std::is_same_v<T, Json> || std::is_same_v<T, json::Value>) {
        // Free-form: kept as built.
    } else if constexpr (IsOptional<T>::value) {
        x.emplace();
        fill(*x, f);
    } else if constexpr (IsVector<T>::value) {
        x.clear();
        x.emplace_back();
        fill(x.back(), f);
    } else if constexpr (IsMap<T>::value) {
        typename T::key_type k{};
        fill(k, f);
        fill(x[k], f);
    } else if constexpr (IsVariant<T>::value) {
        fill_variant(x, f, std::make_index_sequence<std::variant_size_v<T>>{});
    } else if constexpr (IsArray<T>::value) {
        for (auto& e : x) fill(e, f);
    } else if constexpr (IsPair<T>::value) {
        fill(x.first, f);
        fill(x.second, f);
    } else if constexpr (std::is_aggregate_v<T>) {
        boost::pfr::for_each_field(x, [&f](auto& m) { fill(m, f); });
    } else {
        static_assert(sizeof(T) == 0, "give this record a Fill specialisation");
    }
}

template <class T>
T filled(unsigned pick = 0) {
    Filler f{.next = 1, .pick = pick};
    T x{};
    fill(x, f);
    return x;
}

}  // namespace vorlo::records
