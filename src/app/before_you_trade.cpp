#include "app/before_you_trade.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/json_reader.h"
#include "platform/json_value.h"
#include "platform/text.h"

namespace vorlo::app::before_you_trade {

namespace {

bool has_white_space(std::string_view s) {
    // Any Unicode white space: trimming a one-code-point window finds it.
    for (size_t i = 0; i < s.size();) {
        size_t n = 1;
        while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
        if (trim_ws(s.substr(i, n)).empty()) return true;
        i += n;
    }
    return false;
}

const Json* at_pointer(const Json& j, std::string_view pointer) {
    try {
        const Json::json_pointer p{std::string(pointer)};
        if (!j.contains(p)) return nullptr;
        return &j.at(p);
    } catch (const std::exception&) {
        return nullptr;
    }
}

bool schema_ok(const Json& payload, std::string* code) {
    if (!payload.is_object()) {
        *code = "bytUnavailable";
        return false;
    }
    auto it = payload.find("schema");
    if (it == payload.end() || !it->is_string()) {
        *code = "bytUnavailable";
        return false;
    }
    if (it->get_ref<const std::string&>() != kSchema) {
        *code = "bytSchema";
        return false;
    }
    return true;
}

http::Transport& pick(http::Transport* given, std::unique_ptr<http::Client>& own) {
    if (given) return *given;
    own = std::make_unique<http::Client>(http::ClientOptions{.total_timeout = kTimeout});
    return *own;
}

}  // namespace

std::optional<std::string> normalize_lang(std::optional<std::string_view> lang) {
    if (!lang) return std::nullopt;
    const auto t = trim_ws(*lang);
    if (t.empty()) return std::nullopt;
    for (auto code : kLanguages)
        if (ascii_iequals(t, code)) return std::string(code);
    const auto cut = t.find_first_of("_-");
    const auto head = cut == std::string_view::npos ? t : t.substr(0, cut);
    if (head.size() > 15) return std::nullopt;
    for (auto code : kLanguages)
        if (code.find('-') == std::string_view::npos && ascii_iequals(head, code))
            return std::string(code);
    return std::nullopt;
}

std::string url_on(std::string_view base, const std::optional<std::string>& lang) {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    std::string out = std::string(base) + "/api/public/fenu/before-you-trade";
    if (auto code = normalize_lang(lang ? std::optional<std::string_view>(*lang) : std::nullopt))
        out += "?lang=" + *code;
    return out;
}

std::string mem_key(const std::optional<std::string>& lang) {
    return lang.value_or("");
}

std::string file_name(const std::optional<std::string>& lang) {
    return lang ? "before-you-trade-" + *lang + ".json" : "before-you-trade.json";
}

void remove_parts(Json& payload, std::span<const std::string_view> pointers) {
    for (auto p : pointers) {
        const auto slash = p.rfind('/');
        if (slash == std::string_view::npos) continue;
        const auto parent_ptr = p.substr(0, slash);
        const std::string name(p.substr(slash + 1));
        Json* parent = &payload;
        if (!parent_ptr.empty()) {
            parent = const_cast<Json*>(at_pointer(payload, parent_ptr));
            if (!parent) continue;
        }
        if (parent->is_object()) parent->erase(name);
    }
}

Result<Json> parse(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return Err{"bytUnavailable"};
    Json payload = json::to_json(*v);
    std::string code;
    if (!schema_ok(payload, &code)) return Err{code};
    remove_parts(payload, kRemovedParts);
    return payload;
}

int64_t ttl_ms(const Json& payload) {
    if (payload.is_object()) {
        auto it = payload.find("cache_ttl_seconds");
        // An integer either way it was stored; a fraction or a text is not.
        if (it != payload.end() && it->is_number_integer()) {
            const auto v =
                it->is_number_unsigned()
                    ? static_cast<int64_t>(std::min<uint64_t>(it->get<uint64_t>(), 1'000'000))
                    : it->get<int64_t>();
            if (v >= 1 && v <= 3600) return v * 1000;
        }
    }
    return kDefaultTtlMs;
}

bool link_allowed(const Json& payload, std::string_view url) {
    if (url.empty()) return false;
    if (ascii_lower(url.substr(0, 8)) != "https://") return false;
    if (has_white_space(url)) return false;
    auto matches = [&](const Json* v) {
        return v && v->is_string() && !v->get_ref<const std::string&>().empty() &&
               v->get_ref<const std::string&>() == url;
    };
    if (const Json* lines = at_pointer(payload, "/news/lines"); lines && lines->is_array()) {
        for (const auto& e : *lines)
            if (e.is_object() && e.contains("url") && matches(&e["url"])) return true;
    }
    for (auto list : {"/listings/upcoming", "/listings/recent"}) {
        const Json* arr = at_pointer(payload, list);
        if (!arr || !arr->is_array()) continue;
        for (const auto& e : *arr)
            if (matches(at_pointer(e, "/announcement/url"))) return true;
    }
    return false;
}

void to_json(Json& j, const View& v) {
    j = Json::object();
    j["payload"] = v.payload;
    j["fetchedAtMs"] = v.fetched_at_ms;
    j["stale"] = v.stale;
    j["error"] = v.error ? Json(*v.error) : Json(nullptr);
}

std::optional<Copy> read_disk(const std::filesystem::path& dir,
                              const std::optional<std::string>& lang) {
    auto text = files::read_file(dir / file_name(lang));
    if (!text) return std::nullopt;
    auto v = json::parse(*text);
    if (!v || !v->is_object()) return std::nullopt;
    const json::Value* at = v->find("fetched_at_ms");
    const json::Value* payload = v->find("payload");
    if (!at || at->type != json::Type::UInt || !payload) return std::nullopt;
    Json p = json::to_json(*payload);
    std::string code;
    if (!schema_ok(p, &code)) return std::nullopt;
    remove_parts(p, kRemovedParts);
    return Copy{at->u, std::move(p)};
}

Briefing::Briefing(BriefingOptions opts)
    : opts_(std::move(opts)), http_(pick(opts_.transport, own_client_)) {}

uint64_t Briefing::now() const {
    const int64_t t = opts_.clock.now_ms();
    return t < 0 ? 0 : static_cast<uint64_t>(t);
}

void Briefing::write_disk(const std::filesystem::path& dir, const std::optional<std::string>& lang,
                          uint64_t fetched_at_ms, const Json& payload) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) return;
    Json rec = Json::object();
    rec["fetched_at_ms"] = fetched_at_ms;
    rec["payload"] = payload;
    std::string text;
    try {
        text = rec.dump();
    } catch (const std::exception&) {
        return;
    }
    std::lock_guard g(disk_mu_);
    (void)files::write_private_atomic(dir / file_name(lang), text);
}

Result<Json> Briefing::fetch(const std::optional<std::string>& lang) {
    http::Request req;
    req.url = url_on(opts_.base ? opts_.base() : std::string(), lang);
    auto out = http_.send(req);
    if (!out) return Err{"bytUnavailable"};
    if (out->status < 200 || out->status > 299)
        return Err{err_code("bytHttp", std::to_string(out->status))};
    return parse(out->body);
}

Result<View> Briefing::current(const DataDir& dir, std::optional<std::string_view> lang_arg,
                               bool refresh) {
    const auto lang = normalize_lang(lang_arg);
    const uint64_t t = now();
    const auto& path = dir.path();
    const std::string key = mem_key(lang);
    std::optional<Copy> copy;
    {
        std::lock_guard g(mu_);
        auto it = memory_.find(key);
        if (it != memory_.end()) copy = it->second;
    }
    if (!copy && path.ok()) copy = read_disk(*path, lang);
    if (copy && !refresh) {
        const uint64_t age = t > copy->first ? t - copy->first : 0;
        if (age < static_cast<uint64_t>(ttl_ms(copy->second)))
            return View{std::move(copy->second), copy->first, false, std::nullopt};
    }
    auto fetched = fetch(lang);
    if (fetched.ok()) {
        {
            std::lock_guard g(mu_);
            memory_[key] = Copy{t, *fetched};
        }
        if (path.ok()) write_disk(*path, lang, t, *fetched);
        return View{std::move(fetched).value(), t, false, std::nullopt};
    }
    if (copy) return View{std::move(copy->second), copy->first, true, fetched.error()};
    return Err{fetched.error()};
}

Status Briefing::open_link(const DataDir& dir, std::string_view url,
                           std::optional<std::string_view> lang_arg) {
    const auto lang = normalize_lang(lang_arg);
    bool allowed = false;
    {
        std::lock_guard g(mu_);
        for (const auto& [k, copy] : memory_)
            if (link_allowed(copy.second, url)) {
                allowed = true;
                break;
            }
    }
    if (!allowed && dir.path().ok()) {
        if (auto c = read_disk(*dir.path(), lang); c && link_allowed(c->second, url))
            allowed = true;
        else if (auto d = read_disk(*dir.path(), std::nullopt); d && link_allowed(d->second, url))
            allowed = true;
    }
    if (!allowed) return Err{"linkNotAllowed"};
    if (!opts_.opener.open(url)) return Err{"linkOpenFailed"};
    return {};
}

void register_briefing_commands(cmd::Registry& registry, Briefing& b, const DataDir& dir) {
    registry.add("before_you_trade", [&b, &dir](const cmd::Args& args) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto refresh, args.opt<bool>("refresh"));
        VORLO_ASSIGN_OR_RETURN(auto lang, args.opt<std::string>("lang"));
        VORLO_ASSIGN_OR_RETURN(
            auto view, b.current(dir, lang ? std::optional<std::string_view>(*lang) : std::nullopt,
                                 refresh.value_or(false)));
        return Json(view);
    });
    registry.add("byt_open_link", [&b, &dir](const cmd::Args& args) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto url, args.req<std::string>("url"));
        VORLO_ASSIGN_OR_RETURN(auto lang, args.opt<std::string>("lang"));
        VORLO_TRY(
            b.open_link(dir, url, lang ? std::optional<std::string_view>(*lang) : std::nullopt));
        return Json(nullptr);
    });
}

}  // namespace vorlo::app::before_you_trade
