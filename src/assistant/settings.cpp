/*
 * Keeps the assistant's settings in the store and the gateway key in the keychain. load_settings
 * starts from the defaults, lays the stored JSON over them and then lets the prompt migrate,
 * writing the settings back only if that changed the text. Prompt edits go through
 * PromptState::save, which restore uses too, so both obey the same limits and both add a version.
 * The key is not part of the settings JSON; it travels as an ApiKey, which parse creates from text
 * after checking it.
 */
#include "assistant/settings.h"

#include <chrono>

#include "assistant/prompts.h"
#include "platform/text.h"

namespace vorlo::assistant {

PromptState::PromptState() : text(default_prompt()) {}

// Both checks run before anything is assigned, so a refused text leaves prompt and history as they
// were. Exactly kPromptLimit code points still pass. Saving the same text again adds another
// version.
Status PromptState::save(std::string_view raw, uint64_t now) {
    const auto t = trim_ws(raw);
    if (t.empty()) return Err{"assistantPromptEmpty"};
    if (codepoint_count(t) > kPromptLimit)
        return Err{err_code("assistantPromptTooLong", std::to_string(kPromptLimit))};
    text = std::string(t);
    history.insert(history.begin(), PromptVersion{now, text});
    if (history.size() > kHistoryLimit) history.resize(kHistoryLimit);
    return {};
}

// Takes the newest version with that time and saves it as a new one. With 10 versions, restoring
// the oldest puts its text in front and drops the old entry from the end.
Status PromptState::restore(uint64_t saved_at_ms, uint64_t now) {
    for (const auto& v : history) {
        if (v.saved_at_ms != saved_at_ms) continue;
        const std::string t = v.text;  // save() moves the history
        return save(t, now);
    }
    return Err{"assistantPromptUnknownVersion"};
}

// Compares the text with CRLF turned into LF and the ends trimmed, so line endings alone do not
// make a prompt count as changed. Any other difference keeps the user's text. The history is not
// touched.
bool PromptState::migrate() {
    std::string t;
    t.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        t += text[i];
    }
    const auto trimmed = trim_ws(t);
    for (auto earlier : earlier_default_prompts()) {
        if (trimmed == earlier) {
            text = default_prompt();
            return true;
        }
    }
    return false;
}

void to_json(Json& j, const PromptVersion& v) {
    j = Json::object();
    j["savedAtMs"] = v.saved_at_ms;
    j["text"] = v.text;
}

void to_json(Json& j, const PromptState& p) {
    j = Json::object();
    j["text"] = p.text;
    j["history"] = Json::array();
    for (const auto& v : p.history) j["history"].push_back(v);
}

void to_json(Json& j, const Settings& s) {
    j = Json::object();
    j["model"] = s.model ? Json(*s.model) : Json(nullptr);
    j["prompt"] = s.prompt;
}

Status read_json(const json::Ctx& c, const json::Value& v, PromptVersion& out) {
    json::ObjectReader r(c, v, "PromptVersion");
    r.req("savedAtMs", out.saved_at_ms).req("text", out.text);
    return r.finish();
}

Status read_json(const json::Ctx& c, const json::Value& v, PromptState& out) {
    json::ObjectReader r(c, v, "PromptState");
    r.def("text", out.text).def("history", out.history);
    return r.finish();
}

Status read_json(const json::Ctx& c, const json::Value& v, Settings& out) {
    json::ObjectReader r(c, v, "Settings");
    r.opt("model", out.model).def("prompt", out.prompt);
    return r.finish();
}

// The limits are 20 and 256 bytes after trimming, and the character test covers the prefix as
// well. The constructor is private, so callers holding text have to come through here.
Result<ApiKey> ApiKey::parse(std::string_view text) {
    const auto t = trim_ws(text);
    bool ok = t.size() >= 20 && t.size() <= 256 && t.starts_with(kKeyPrefix);
    for (size_t i = 0; ok && i < t.size(); ++i) {
        const char c = t[i];
        ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
             c == '-' || c == '_';
    }
    if (!ok) return Err{"assistantKeyFormat"};
    return ApiKey(t);
}

Result<std::filesystem::path> dir(const DataDir& data_dir) {
    const auto& d = data_dir.path();
    if (!d) return Err{"appDataDirUnavailable"};
    return *d;
}

Json unavailable(std::string_view reason) {
    Json j = Json::object();
    j["status"] = "unavailable";
    j["reason"] = reason;
    return j;
}

uint64_t now_ms() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    // A clock set before 1970 gives 0 instead of wrapping to a huge unsigned number.
    return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

Settings load_settings(const Place& place) {
    Settings s;
    if (auto d = dir(place.data_dir)) {
        auto v = place.store.get_meta(*d, std::string(kSettingsKey));
        if (v && *v) {
            auto read = json::read_text<Settings>(**v);
            if (read) s = std::move(*read);
        }
    }
    // A failed write is ignored: the caller still gets the new prompt, and the next load finds the
    // old text and tries again.
    if (s.prompt.migrate()) (void)save_settings(place, s);
    return s;
}

Status save_settings(const Place& place, const Settings& settings) {
    std::string text;
    // dump() throws on text that is not valid UTF-8; that becomes an error code here instead of
    // leaving the function as an exception.
    try {
        text = Json(settings).dump();
    } catch (const std::exception&) {
        return Err{"storeWriteFailed"};
    }
    VORLO_ASSIGN_OR_RETURN(auto d, dir(place.data_dir));
    return place.store.set_meta(d, std::string(kSettingsKey), text);
}

std::optional<ApiKey> read_key(SecretStore& secrets) {
    auto l = secrets.lookup(keychain::service(), keychain::kOpenrouterApiKey);
    if (!l.is_found()) return std::nullopt;
    auto key = ApiKey::parse(l.secret);
    // Wiped before the result is looked at, so a malformed key does not skip it. Such a key then
    // counts as no key.
    wipe_std_string(l.secret);
    if (!key) return std::nullopt;
    return std::move(*key);
}

bool store_key(SecretStore& secrets, const ApiKey& key) {
    return secrets.set(keychain::service(), keychain::kOpenrouterApiKey, key.text());
}

void remove_key(SecretStore& secrets) {
    secrets.remove(keychain::service(), keychain::kOpenrouterApiKey);
}

Result<std::string> parse_model(std::string_view text) {
    const auto t = trim_ws(text);
    bool ok = !t.empty() && t.size() <= 200;
    for (size_t i = 0; ok && i < t.size(); ++i) {
        const auto c = static_cast<unsigned char>(t[i]);
        // Leaves out the space (0x20), control characters and all bytes above ASCII.
        ok = c >= 0x21 && c <= 0x7E;
    }
    if (!ok) return Err{"assistantModelInvalid"};
    return std::string(t);
}

}  // namespace vorlo::assistant
