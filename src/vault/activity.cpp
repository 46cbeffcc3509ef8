#include "vault/activity.h"

#include <array>

#include "platform/json_reader.h"

namespace vorlo::vault {

namespace {
constexpr std::array<std::string_view, 9> kActions{"add",           "replace",        "rename",
                                                   "remove",        "recheck",        "reveal",
                                                   "revealRefused", "passwordChange", "reset"};
}

std::string_view name_of(VaultAction a) {
    return kActions[static_cast<size_t>(a)];
}

Status read_json(const json::Ctx& c, const json::Value& v, VaultAction& a) {
    VORLO_ASSIGN_OR_RETURN(auto i, json::read_enum_index(c, v, kActions));
    a = static_cast<VaultAction>(i);
    return {};
}

Status read_json(const json::Ctx& c, const json::Value& v, VaultEvent& e) {
    json::ObjectReader rd(c, v, "VaultEvent");
    rd.req("at", e.at)
        .req("action", e.action)
        .opt("exchange", e.exchange)
        .opt("label", e.label)
        .opt("from", e.from);
    return rd.finish();
}

void to_json(Json& j, const VaultEvent& e) {
    j = Json::object();
    j["at"] = e.at;
    j["action"] = name_of(e.action);
    if (e.exchange) j["exchange"] = *e.exchange;
    if (e.label) j["label"] = *e.label;
    if (e.from) j["from"] = *e.from;
}

std::vector<VaultEvent> parse_activity(std::string_view text) {
    auto r = json::read_text<std::vector<VaultEvent>>(text);
    if (!r) return {};
    return std::move(r).value();
}

std::vector<VaultEvent> ActivityLog::read() {
    auto text = store_.get_meta(kActivityMetaKey);
    if (!text || !*text) return {};
    return parse_activity(**text);
}

void ActivityLog::record(VaultAction action, std::optional<std::string> exchange,
                         std::optional<std::string> label, std::optional<std::string> from) {
    int64_t now = clock_.now_ms();
    VaultEvent e{now < 0 ? 0 : static_cast<uint64_t>(now), action, std::move(exchange),
                 std::move(label), std::move(from)};
    std::lock_guard g(mu_);
    // A log that cannot be read now is left as it is: writing a one-entry
    // list over it would lose every earlier entry.
    auto stored = store_.get_meta(kActivityMetaKey);
    if (!stored) return;
    std::vector<VaultEvent> list;
    if (*stored) list = parse_activity(**stored);
    list.insert(list.begin(), std::move(e));
    if (list.size() > kActivityMax) list.resize(kActivityMax);
    std::string text;
    try {
        text = Json(list).dump();
    } catch (const std::exception&) {
        return;  // not writable as JSON (invalid UTF-8): nothing is stored
    }
    (void)store_.set_meta(kActivityMetaKey, text);
}

}  // namespace vorlo::vault
