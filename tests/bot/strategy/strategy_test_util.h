#pragma once
// Read/write helpers shared by the strategy tests: the readers' messages as
// the bot model tests take them, and the strategy records' own text form.
#include <string>

#include "bot/model_test_util.h"
#include "bot/strategy/model/json_text.h"
#include "platform/json.h"

namespace vorlo::bot::strategy::testing {

using ::vorlo::bot::model::testing::doc_error;
using ::vorlo::bot::model::testing::read_ok;
using ::vorlo::bot::model::testing::text_error;

// The compact text, with the strategy records' number form.
template <class T>
std::string compact(const T& v) {
    return strategy::model::compact_text(Json(v));
}

template <class T>
T round_trip(const T& v) {
    return read_ok<T>(compact(v));
}

}  // namespace vorlo::bot::strategy::testing
