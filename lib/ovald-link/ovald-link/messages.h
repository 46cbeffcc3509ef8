#pragma once
// The payloads of desk-link envelopes: the commands a paired desk sends and
// the messages sent back. Commands are only read here, messages only written.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/json.h"
#include "platform/json_reader.h"

namespace ovald_link {

enum class BotSelector : uint8_t { All, Futures, Spot, Pump };
inline constexpr std::array<std::string_view, 4> kBotSelectorNames = {"all", "futures", "spot",
                                                                      "pump"};

struct Command {
    enum class Kind : uint8_t { Status, StopOpening, CloseAll, Start };
    static constexpr std::array<std::string_view, 4> kNames = {"status", "stop_opening",
                                                               "close_all", "start"};
    Kind cmd = Kind::Status;
    BotSelector bot = BotSelector::All;  // not read for status
};

struct SkipNote {
    std::string reason;
    uint32_t count = 0;
};

struct DeskStatus {
    std::vector<std::string> bots_running;
    uint32_t open_positions = 0;
    double today_net_pct = 0;
    std::vector<SkipNote> skips_today;
    double exposure_pct = 0;
    double effective_bets = 0;
    bool kill_switch_tripped = false;
};

// A command's result code with named counts, kept in key order.
struct AckReply {
    std::string code;
    std::map<std::string, uint64_t> counts;

    static AckReply make(std::string code) { return AckReply{std::move(code), {}}; }
    static AckReply closed(uint64_t closed, uint64_t pending);
    static AckReply stopped(uint64_t open);
    // The reply in English, for the desk's screen and the chat.
    std::string english() const;
};

struct Heartbeat {
    uint64_t at_ms = 0;
};
struct StatusReport {
    DeskStatus status;
};
struct Ack {
    uint64_t for_seq = 0;
    bool applied = false;
    uint64_t at_ms = 0;
    std::string detail;
    std::optional<AckReply> reply;
};
using DeskMessage = std::variant<Heartbeat, StatusReport, Ack>;

vorlo::Status read_json(const vorlo::json::Ctx& c, const vorlo::json::Value& v, Command& out);

void to_json(vorlo::Json& j, const SkipNote& v);
void to_json(vorlo::Json& j, const DeskStatus& v);
void to_json(vorlo::Json& j, const AckReply& v);
void to_json(vorlo::Json& j, const DeskMessage& v);

}  // namespace ovald_link
