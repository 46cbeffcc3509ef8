/*
 * Defines the settings file's layout in both directions: configurations to JSON text, and text
 * back to configurations. Reading is strict about the outer object, where one fault rejects the
 * file, and lenient about the lists, where a bad entry turns into a code and its neighbours
 * survive. Nothing here touches the store or the bots; the results are plain values for the caller
 * to apply.
 */
#include "app/settings_transfer/format.h"

#include <set>

#include "bot/strategy/model/json_text.h"
#include "platform/json_reader.h"
#include "platform/json_value.h"

namespace vorlo::app::settings_transfer {

namespace {

using bot::model::BotConfig;
using bot::strategy::model::StrategyConfig;

constexpr std::string_view kUnreadable = "importUnreadable";
constexpr std::string_view kEntryUnreadable = "importEntryUnreadable";

// The result has the length and order of the input, with the code standing in the place of an item
// that does not read: good, bad, good gives configuration, code, configuration.
template <class T>
std::vector<Entry<T>> entries(const std::vector<json::Value>& items) {
    std::vector<Entry<T>> out;
    out.reserve(items.size());
    for (const auto& item : items) {
        auto r = json::read_doc<T>(item);
        if (r)
            out.emplace_back(std::move(*r));
        else
            out.emplace_back(std::string(kEntryUnreadable));
    }
    return out;
}

}  // namespace

SettingsExport build_export(std::vector<BotConfig> signal_bots,
                            std::vector<StrategyConfig> strategy_bots, std::string app_version,
                            uint64_t now_ms) {
    for (auto& c : signal_bots) c.live = false;
    return SettingsExport{.app_version = std::move(app_version),
                          .exported_at_ms = now_ms,
                          .signal_bots = std::move(signal_bots),
                          .strategy_bots = std::move(strategy_bots)};
}

std::string export_json(const SettingsExport& e) {
    Json j = Json::object();
    j["format"] = kFormat;
    j["formatVersion"] = kFormatVersion;
    j["appVersion"] = e.app_version;
    j["exportedAtMs"] = e.exported_at_ms;
    j["signalBots"] = Json::array();
    for (const auto& c : e.signal_bots) {
        Json one;
        to_json(one, c);
        // Set again on the written object, so the text says false even for an export that was not
        // put together by build_export.
        one["live"] = false;
        j["signalBots"].push_back(std::move(one));
    }
    j["strategyBots"] = Json::array();
    for (const auto& c : e.strategy_bots) {
        Json one;
        to_json(one, c);
        j["strategyBots"].push_back(std::move(one));
    }
    return bot::strategy::model::pretty_text(j);
}

Result<ImportFile> parse_import(std::string_view text) {
    // Checked before parsing, so an oversized file costs no parse.
    if (text.size() > kMaxImportBytes) return Err{"importTooLarge"};
    auto doc = json::parse(text);
    if (!doc || !doc->is_object()) return Err{std::string(kUnreadable)};
    // Any member twice, known or not, leaves the file's meaning unclear.
    std::set<std::string_view> keys;
    // The views in `keys` point into `doc`, which outlives them. Only the outer object's members
    // are compared here.
    for (const auto& [k, v] : doc->members)
        if (!keys.insert(k).second) return Err{std::string(kUnreadable)};

    std::string format;
    uint32_t version = 0;
    std::vector<json::Value> signal_items, strategy_items;
    json::Ctx c;
    json::ObjectReader r(c, *doc, "RawFile");
    // The format and its version must be present; a list left out stays empty, so a file with
    // neither list is a valid, empty import.
    r.req("format", format)
        .req("formatVersion", version)
        .def("signalBots", signal_items)
        .def("strategyBots", strategy_items);
    if (!r.finish()) return Err{std::string(kUnreadable)};
    // Tested before the version, so a foreign file is reported as such even when its version
    // number is high.
    if (format != kFormat) return Err{"importNotSettings"};
    // Only a higher version is refused; an equal or lower one goes through the same entry readers.
    if (version > kFormatVersion)
        return Err{err_code("importNewerFormat", std::to_string(version))};
    return ImportFile{.signal_bots = entries<BotConfig>(signal_items),
                      .strategy_bots = entries<StrategyConfig>(strategy_items)};
}

}  // namespace vorlo::app::settings_transfer
