#pragma once
// The live results of the strategy preset templates, from the product web
// service's file, renamed for the page and kept ten minutes.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/command/registry.h"
#include "platform/http.h"
#include "platform/json.h"
#include "platform/result.h"

namespace vorlo::app::presets_live {

inline constexpr uint64_t kFreshMs = 600'000;
inline constexpr std::chrono::milliseconds kTimeout{15'000};
inline constexpr std::string_view kPath = "/downloads/ovald-fenu/presets-live.json";

struct LivePoint {
    std::string d;
    double r = 0;
    std::optional<double> dd;
};

struct LiveTemplate {
    std::string id;
    double return_pct = 0;
    uint32_t bots = 0;
    uint32_t cycles = 0;
    uint32_t open_cycles = 0;
    std::optional<double> worst_dd_pct;
    std::optional<double> median_dd_pct;
    std::optional<double> win_rate_cycles;
    std::vector<LivePoint> history;
    std::vector<std::string> symbols;
    std::optional<std::string> universe_month;
};

struct PresetsLive {
    std::string t0;
    std::string updated_at;
    std::string data_end;
    double days = 0;
    double min_days_for_ranking = 0;
    std::vector<LiveTemplate> templates;
};

void to_json(Json& j, const LivePoint& v);
void to_json(Json& j, const LiveTemplate& v);
void to_json(Json& j, const PresetsLive& v);

// "liveUnavailable" for anything unreadable.
Result<PresetsLive> parse(std::string_view body);

struct PresetsOptions {
    std::function<std::string()> base;  // the service base, read at each request
    const Clock& clock = system_clock();
    http::Transport* transport = nullptr;  // null: an own client (15 s)
};

class PresetsFeed {
  public:
    explicit PresetsFeed(PresetsOptions opts);
    PresetsFeed(const PresetsFeed&) = delete;
    PresetsFeed& operator=(const PresetsFeed&) = delete;

    // Blocking. Never a copy older than ten minutes.
    Result<PresetsLive> presets_live();

  private:
    PresetsOptions opts_;
    std::unique_ptr<http::Client> own_client_;
    http::Transport& http_;
    std::mutex mu_;  // "presets live cache"
    std::optional<std::pair<uint64_t, PresetsLive>> slot_;
};

void register_presets_commands(cmd::Registry& registry, PresetsFeed& feed);

}  // namespace vorlo::app::presets_live
