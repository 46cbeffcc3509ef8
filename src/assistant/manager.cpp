/*
 * Turns the gateway's model list into sorted records and supplies the objects a turn uses to reach
 * the gateway. Parsing skips unsuitable entries one by one and fails only when the outer shape is
 * wrong, so one odd model does not cost the whole list. The chat object is built on first use and
 * shared by later callers.
 */
#include "assistant/manager.h"

#include <algorithm>
#include <charconv>

#include "assistant/unicode.h"

namespace vorlo::assistant {

namespace {

// Prices are read as decimal strings and scaled by a million: "0.000003" gives 3. The whole string
// must parse, so "3 USD" gives no price, and neither does a JSON number.
std::optional<double> price(const Json& reply, std::string_view key) {
    if (!reply.is_object() || !reply.contains("pricing") || !reply["pricing"].is_object())
        return std::nullopt;
    const auto& p = reply["pricing"];
    auto it = p.find(std::string(key));
    if (it == p.end() || !it->is_string()) return std::nullopt;
    const auto& s = it->get_ref<const std::string&>();
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return v * 1'000'000.0;
}

}  // namespace

void to_json(Json& j, const ModelInfo& m) {
    j = Json::object();
    j["id"] = m.id;
    j["name"] = m.name;
    // An unknown figure is written as null, so the key is present either way.
    j["contextLength"] = m.context_length ? Json(*m.context_length) : Json(nullptr);
    j["promptPerMtok"] = m.prompt_per_mtok ? Json(*m.prompt_per_mtok) : Json(nullptr);
    j["completionPerMtok"] = m.completion_per_mtok ? Json(*m.completion_per_mtok) : Json(nullptr);
}

Result<std::vector<ModelInfo>> parse_models(const Json& reply) {
    if (!reply.is_object() || !reply.contains("data") || !reply["data"].is_array())
        return Err{"orBadResponse"};
    std::vector<std::pair<std::string, ModelInfo>> keyed;
    for (const auto& e : reply["data"]) {
        if (!e.is_object()) continue;
        auto sp = e.find("supported_parameters");
        if (sp == e.end() || !sp->is_array()) continue;
        if (std::find(sp->begin(), sp->end(), Json("tools")) == sp->end()) continue;
        auto id = e.find("id");
        if (id == e.end() || !id->is_string()) continue;
        ModelInfo m;
        m.id = id->get<std::string>();
        if (auto n = e.find("name"); n != e.end() && n->is_string()) m.name = n->get<std::string>();
        // A non-negative integer can be held as unsigned or signed, so both are accepted; a
        // negative or fractional value leaves the length unset.
        if (auto c = e.find("context_length"); c != e.end()) {
            if (c->is_number_unsigned())
                m.context_length = c->get<uint64_t>();
            else if (c->is_number_integer() && c->get<int64_t>() >= 0)
                m.context_length = static_cast<uint64_t>(c->get<int64_t>());
        }
        m.prompt_per_mtok = price(e, "prompt");
        m.completion_per_mtok = price(e, "completion");
        // The move takes effect inside emplace_back, after the lower-case sort key has been made
        // from the name.
        keyed.emplace_back(uni::lower(m.name), std::move(m));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        // Names that differ only in case compare equal here, so the id decides their order.
        return a.second.id < b.second.id;
    });
    std::vector<ModelInfo> out;
    out.reserve(keyed.size());
    for (auto& k : keyed) out.push_back(std::move(k.second));
    return out;
}

AssistantManager::AssistantManager(std::string gateway_base, http::Transport* transport)
    : base_(std::move(gateway_base)), transport_(transport) {}

http::Transport& AssistantManager::transport() {
    return transport_ ? *transport_ : openrouter::client();
}

openrouter::Chat& AssistantManager::chat() {
    // Concurrent first callers get the same object. It keeps a reference to the transport, so an
    // injected one must outlive this manager's use of it.
    std::call_once(chat_once_, [this] {
        chat_ = std::make_unique<openrouter::OpenRouter>(base_, transport());
    });
    return *chat_;
}

}  // namespace vorlo::assistant
