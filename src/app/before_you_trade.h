#pragma once
// The before-you-trade briefing of the product web service: fetched per
// language, schema-checked, stripped of three parts never shown, kept in
// memory and in a file per language, and served with a stale flag when the
// service cannot be reached. Links are opened only when a cached briefing
// lists them.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/clock.h"
#include "platform/command/registry.h"
#include "platform/data_dir.h"
#include "platform/http.h"
#include "platform/json.h"
#include "platform/opener.h"
#include "platform/result.h"

namespace vorlo::app::before_you_trade {

inline constexpr std::array<std::string_view, 8> kLanguages{"en",    "es", "hi", "id",
                                                            "pt-BR", "ru", "tr", "vi"};
inline constexpr std::string_view kSchema = "before-you-trade/1";
inline constexpr std::array<std::string_view, 3> kRemovedParts{"/market/btc_regime/scanner_guard",
                                                               "/presets/farm/signal_bots",
                                                               "/presets/farm/signal_bots_code"};
inline constexpr int64_t kDefaultTtlMs = 300'000;
inline constexpr std::chrono::milliseconds kTimeout{20'000};

std::optional<std::string> normalize_lang(std::optional<std::string_view> lang);
std::string url_on(std::string_view base, const std::optional<std::string>& lang);
std::string mem_key(const std::optional<std::string>& lang);
std::string file_name(const std::optional<std::string>& lang);
// The accepted payload, stripped; "bytUnavailable" or "bytSchema".
Result<Json> parse(std::string_view text);
void remove_parts(Json& payload, std::span<const std::string_view> pointers);
bool link_allowed(const Json& payload, std::string_view url);
// The time-to-live the payload asks for, else 300 s.
int64_t ttl_ms(const Json& payload);

struct View {
    Json payload;
    uint64_t fetched_at_ms = 0;
    bool stale = false;
    std::optional<std::string> error;
};
void to_json(Json& j, const View& v);

using Copy = std::pair<uint64_t, Json>;
std::optional<Copy> read_disk(const std::filesystem::path& dir,
                              const std::optional<std::string>& lang);

struct BriefingOptions {
    // The product web service base, read at each request.
    std::function<std::string()> base;
    const Clock& clock = system_clock();
    http::Transport* transport = nullptr;  // null: an own client (20 s)
    // Hands an allowed link to the system's browser as one argument.
    Opener& opener;
};

class Briefing {
  public:
    explicit Briefing(BriefingOptions opts);
    Briefing(const Briefing&) = delete;
    Briefing& operator=(const Briefing&) = delete;

    // Blocking. The view for the language; the code when nothing is on hand.
    Result<View> current(const DataDir& dir, std::optional<std::string_view> lang, bool refresh);
    // Blocking. One request, no token.
    Result<Json> fetch(const std::optional<std::string>& lang);
    // "linkNotAllowed" unless a cached briefing lists the URL;
    // "linkOpenFailed" when the opener fails.
    Status open_link(const DataDir& dir, std::string_view url,
                     std::optional<std::string_view> lang);

  private:
    void write_disk(const std::filesystem::path& dir, const std::optional<std::string>& lang,
                    uint64_t fetched_at_ms, const Json& payload);
    uint64_t now() const;

    BriefingOptions opts_;
    std::unique_ptr<http::Client> own_client_;
    http::Transport& http_;
    std::mutex mu_;  // "byt cache"
    std::map<std::string, Copy> memory_;
    std::mutex disk_mu_;  // one writer of the files at a time
};

void register_briefing_commands(cmd::Registry& registry, Briefing& briefing, const DataDir& dir);

}  // namespace vorlo::app::before_you_trade
