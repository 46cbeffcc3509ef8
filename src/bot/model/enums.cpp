#include "bot/model/enums.h"

namespace vorlo::bot::model {

namespace {

template <class E, size_t N>
Status read_enum(const json::Ctx& c, const json::Value& v,
                 const std::array<std::string_view, N>& names, E& out) {
    VORLO_ASSIGN_OR_RETURN(auto i, json::read_enum_index(c, v, names));
    out = static_cast<E>(i);
    return {};
}

}  // namespace

std::optional<BotKind> BotKind::parse(std::string_view text) {
    for (size_t k = 0; k < kCount; ++k)
        if (kNames[k] == text) return BotKind(kAll[k]);
    return std::nullopt;
}

std::string_view text(BotKind v) {
    return v.text();
}
std::string_view text(TradeMode v) {
    return kTradeModeNames[static_cast<size_t>(v)];
}
std::string_view text(SizingMode v) {
    return kSizingModeNames[static_cast<size_t>(v)];
}
std::string_view text(PineTimeframe v) {
    return kPineTimeframeNames[static_cast<size_t>(v)];
}
std::string_view text(PineAction v) {
    return kPineActionNames[static_cast<size_t>(v)];
}

void to_json(Json& j, const BotKind& v) {
    j = std::string(text(v));
}
void to_json(Json& j, const BotKind::Value& v) {
    j = std::string(text(BotKind(v)));
}
void to_json(Json& j, const TradeMode& v) {
    j = std::string(text(v));
}
void to_json(Json& j, const SizingMode& v) {
    j = std::string(text(v));
}
void to_json(Json& j, const PineTimeframe& v) {
    j = std::string(text(v));
}
void to_json(Json& j, const PineAction& v) {
    j = std::string(text(v));
}

Status read_json(const json::Ctx& c, const json::Value& v, BotKind& out) {
    VORLO_ASSIGN_OR_RETURN(auto i, json::read_enum_index(c, v, BotKind::kNames));
    out = BotKind::kAll[i];
    return {};
}
Status read_json(const json::Ctx& c, const json::Value& v, TradeMode& out) {
    return read_enum(c, v, kTradeModeNames, out);
}
Status read_json(const json::Ctx& c, const json::Value& v, SizingMode& out) {
    return read_enum(c, v, kSizingModeNames, out);
}
Status read_json(const json::Ctx& c, const json::Value& v, PineTimeframe& out) {
    return read_enum(c, v, kPineTimeframeNames, out);
}
Status read_json(const json::Ctx& c, const json::Value& v, PineAction& out) {
    return read_enum(c, v, kPineActionNames, out);
}

}  // namespace vorlo::bot::model
