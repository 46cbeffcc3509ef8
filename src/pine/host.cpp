#include "pine/host.h"

#include <array>
#include <string_view>

namespace vorlo::pine {

PineErrorInfo host_error(std::string kind, std::string message) {
    return PineErrorInfo{std::move(kind), std::move(message), 1, 1};
}

Status read_json(const json::Ctx& c, const json::Value& v, PineErrorInfo& out) {
    json::ObjectReader r(c, v, "PineErrorInfo");
    r.req("kind", out.kind).req("message", out.message).req("line", out.line).req("col", out.col);
    return r.finish();
}

Status read_json(const json::Ctx& c, const json::Value& v, TriggerKind& out) {
    static constexpr std::array<std::string_view, 2> kNames{"alert", "shape"};
    VORLO_ASSIGN_OR_RETURN(auto i, json::read_enum_index(c, v, kNames));
    out = i == 0 ? TriggerKind::Alert : TriggerKind::Shape;
    return {};
}

Status read_json(const json::Ctx& c, const json::Value& v, TriggerInfo& out) {
    json::ObjectReader r(c, v, "TriggerInfo");
    r.req("id", out.id).req("kind", out.kind).req("title", out.title).req("line", out.line);
    return r.finish();
}

Json to_json(const PineErrorInfo& e) {
    Json j = Json::object();
    j["kind"] = e.kind;
    j["message"] = e.message;
    j["line"] = e.line;
    j["col"] = e.col;
    return j;
}

Json to_json(TriggerKind k) {
    return k == TriggerKind::Alert ? "alert" : "shape";
}

Json to_json(const TriggerInfo& t) {
    Json j = Json::object();
    j["id"] = t.id;
    j["kind"] = to_json(t.kind);
    j["title"] = t.title;
    j["line"] = t.line;
    return j;
}

Json to_json(const PineBar& b) {
    Json j = Json::object();
    j["t"] = b.t;
    j["o"] = b.o;
    j["h"] = b.h;
    j["l"] = b.l;
    j["c"] = b.c;
    j["v"] = b.v;
    return j;
}

Json to_json(const CompileInfo& c) {
    Json j = Json::object();
    j["ok"] = c.ok;
    j["error"] = c.error ? to_json(*c.error) : Json(nullptr);
    j["title"] = c.title;
    j["overlay"] = c.overlay;
    Json inputs = Json::array();
    for (const auto& v : c.inputs) inputs.push_back(json::to_json(v));
    j["inputs"] = std::move(inputs);
    Json triggers = Json::array();
    for (const auto& t : c.triggers) triggers.push_back(to_json(t));
    j["triggers"] = std::move(triggers);
    j["hash"] = c.hash;
    return j;
}

std::vector<std::pair<std::string, std::string>> trigger_titles(
    const std::vector<TriggerInfo>& triggers) {
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(triggers.size());
    for (const auto& t : triggers) out.emplace_back(t.id, t.title);
    return out;
}

namespace host {

PineErrorInfo reply_error(std::string_view reader_error) {
    return host_error("runtime",
                      "Pine runner: unreadable engine reply (" + std::string(reader_error) + ")");
}

namespace {

Status read_compile(const json::Ctx& c, const json::Value& v, CompileReply& out) {
    json::ObjectReader r(c, v, "CompileReply");
    r.req("ok", out.ok).opt("error", out.error).req("title", out.title).req("overlay", out.overlay);
    r.req("inputs", out.inputs).req("triggers", out.triggers);
    return r.finish();
}

// The run fields are all-or-nothing: anything missing or malformed means no RunOk.
std::optional<RunOk> read_run_ok(const json::Value& v) {
    const json::Value* fired = v.find("fired");
    const json::Value* bars = v.find("bars");
    const json::Value* numeric = v.find("numeric_inputs");
    if (!fired || !bars || !numeric) return std::nullopt;
    if (!fired->is_array() || !numeric->is_array()) return std::nullopt;
    if (bars->type != json::Type::UInt && !(bars->type == json::Type::Int && bars->i >= 0))
        return std::nullopt;
    RunOk ok;
    ok.bars = bars->type == json::Type::UInt ? bars->u : static_cast<uint64_t>(bars->i);
    for (const auto& f : fired->items) {
        if (!f.is_string()) return std::nullopt;
        ok.fired.push_back(f.s);
    }
    for (const auto& p : numeric->items) {
        if (!p.is_array() || p.items.size() != 2 || !p.items[0].is_string() ||
            !p.items[1].is_number())
            return std::nullopt;
        ok.numeric_inputs.emplace_back(p.items[0].s, p.items[1].as_double());
    }
    return ok;
}

Status read_run(const json::Ctx& c, const json::Value& v, RunReply& out) {
    json::ObjectReader r(c, v, "RunReply");
    r.req("ok", out.ok).opt("error", out.error);
    VORLO_TRY(r.finish());
    out.run = read_run_ok(v);
    return {};
}

}  // namespace

Result<CompileReply> read_compile_reply(std::string_view text) {
    VORLO_ASSIGN_OR_RETURN(auto v, json::parse(text));
    json::Ctx c(text);
    CompileReply out;
    VORLO_TRY(read_compile(c, v, out));
    return out;
}

Result<RunReply> read_run_reply(std::string_view text) {
    VORLO_ASSIGN_OR_RETURN(auto v, json::parse(text));
    json::Ctx c(text);
    RunReply out;
    VORLO_TRY(read_run(c, v, out));
    return out;
}

}  // namespace host
}  // namespace vorlo::pine
