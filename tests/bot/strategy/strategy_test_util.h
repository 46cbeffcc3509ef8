#pragma once
// Read/write helpers shared by the strategy tests.
#include <stdexcept>
#include <string>
#include <string_view>

#include "bot/strategy/model/json_text.h"
#include "platform/json.h"
#include "platform/json_reader.h"

namespace vorlo::bot::strategy::testing {

// The reader's message for a read from JSON text, or "<ok>".
template <class T>
std::string text_error(std::string_view text) {
    auto r = json::read_text<T>(text);
    return r ? std::string("<ok>") : r.error();
}

// The reader's message for a read from a parsed document, or "<ok>".
template <class T>
std::string doc_error(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return "parse: " + v.error();
    auto r = json::read_doc<T>(*v);
    return r ? std::string("<ok>") : r.error();
}

template <class T>
T read_ok(std::string_view text) {
    auto r = json::read_text<T>(text);
    if (!r) throw std::runtime_error(r.error() + " reading " + std::string(text));
    return *r;
}

// The compact text, with the strategy records' number form.
template <class T>
std::string compact(const T& v) {
    return model::compact_text(Json(v));
}

template <class T>
T round_trip(const T& v) {
    return read_ok<T>(compact(v));
}

}  // namespace vorlo::bot::strategy::testing
