/*
 * Converts the model's enumerations to and from their words by position: an enumerator's number is
 * the index of its word in the matching Names table. The plain enumerations get identical JSON
 * functions from one macro, while OrderState, a class around its enum, has its own. Moving an
 * enumerator without its word would change what stored text means.
 */
#include "bot/strategy/model/enums.h"

#include "bot/strategy/model/read_util.h"

namespace vorlo::bot::strategy::model {

std::string_view OrderState::text() const {
    return Names<OrderState>::v[static_cast<size_t>(v_)];
}

std::optional<OrderState> OrderState::parse(std::string_view t) {
    const auto& names = Names<OrderState>::v;
    // The index found is the value itself: "open" matches at k = 2, which is Open.
    for (size_t k = 0; k < names.size(); ++k)
        if (names[k] == t) return OrderState(static_cast<Value>(k));
    return std::nullopt;
}

// Writes a bare enumerator as its word; the JSON library's default for an enum is its number, 4
// for Filled.
void to_json(Json& j, const OrderState::Value& v) {
    j = std::string(OrderState(v).text());
}

#define VORLO_STRATEGY_ENUM_JSON(E)                                      \
    void to_json(Json& j, const E& v) {                                  \
        j = std::string(text(v));                                        \
    }                                                                    \
    Status read_json(const json::Ctx& c, const json::Value& v, E& out) { \
        return read_enum(c, v, Names<E>::v, out);                        \
    }

VORLO_STRATEGY_UNIT_ENUMS(VORLO_STRATEGY_ENUM_JSON)

#undef VORLO_STRATEGY_ENUM_JSON

void to_json(Json& j, const OrderState& v) {
    j = std::string(v.text());
}

Status read_json(const json::Ctx& c, const json::Value& v, OrderState& out) {
    auto i = json::read_enum_index(c, v, Names<OrderState>::v);
    if (!i) return Err{i.error()};
    out = OrderState(static_cast<OrderState::Value>(*i));
    return {};
}

}  // namespace vorlo::bot::strategy::model
