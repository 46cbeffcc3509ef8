/*
 * Reads commands out of JSON and writes replies, status reports and heartbeats into it, besides
 * wording each reply in English. An AckReply is a code plus named counts: the factories fill the
 * counts, english looks them up by name, and to_json puts them beside the code. The names must
 * match between factory and wording, as a missing count silently reads as 0.
 */
#include "ovald-link/messages.h"

namespace ovald_link {

namespace {

using vorlo::Status;
namespace json = vorlo::json;

// The index of the matched name is cast straight to the enum, so the names array must stand in the
// order of the enumerators, numbered from 0.
template <class E, size_t N>
vorlo::Result<E> read_name(const json::Ctx& c, const json::Value& v,
                           const std::array<std::string_view, N>& names) {
    if (!v.is_string()) return c.invalid_type(v, "variant identifier");
    VORLO_ASSIGN_OR_RETURN(auto i, json::read_enum_index(c, v, names));
    return static_cast<E>(i);
}

uint64_t count_of(const AckReply& r, const std::string& key) {
    auto it = r.counts.find(key);
    return it == r.counts.end() ? 0 : it->second;
}

// "3 positions", "1 open position".
std::string positions(uint64_t n, std::string_view what = "") {
    return std::to_string(n) + " " + std::string(what) + (n == 1 ? "position" : "positions");
}

}  // namespace

// The tag is found first wherever it stands; the variant's fields are then
// read from the same object.
Status read_json(const json::Ctx& c, const json::Value& v, Command& out) {
    Command cmd;
    json::ObjectReader tag(c, v, "Command");
    tag.expected("internally tagged enum Command");
    tag.custom("cmd", true, [&cmd](const json::Ctx& cx, const json::Value& x) -> Status {
        VORLO_ASSIGN_OR_RETURN(cmd.cmd, read_name<Command::Kind>(cx, x, Command::kNames));
        return {};
    });
    VORLO_TRY(tag.finish());
    // Status needs no bot, so the second pass is skipped and cmd.bot keeps its default.
    if (cmd.cmd != Command::Kind::Status) {
        json::ObjectReader fields(c, v, "Command");
        fields.custom("bot", true, [&cmd](const json::Ctx& cx, const json::Value& x) -> Status {
            VORLO_ASSIGN_OR_RETURN(cmd.bot, read_name<BotSelector>(cx, x, kBotSelectorNames));
            return {};
        });
        VORLO_TRY(fields.finish());
    }
    // Written only after the whole read succeeded; a failed read leaves out untouched.
    out = cmd;
    return {};
}

AckReply AckReply::closed(uint64_t closed, uint64_t pending) {
    // closed(2, 1) gives closed_partial with both counts; with pending at 0 that count is left out
    // and the code is closed.
    if (pending > 0) return AckReply{"closed_partial", {{"closed", closed}, {"pending", pending}}};
    return AckReply{"closed", {{"closed", closed}}};
}

AckReply AckReply::stopped(uint64_t open) {
    return AckReply{"stopped", {{"open", open}}};
}

std::string AckReply::english() const {
    if (code == "closed") return positions(count_of(*this, "closed")) + " closed";
    if (code == "stopped")
        return "not opening new positions; " + positions(count_of(*this, "open"), "open ") +
               " still managed";
    if (code == "started") {
        std::string names;
        // The order is fixed here, and only a count of exactly 1 names a bot: spot 1, futures 1
        // and pump 0 read as "started: futures, spot".
        for (const char* name : {"futures", "spot", "pump"}) {
            if (count_of(*this, name) != 1) continue;
            if (!names.empty()) names += ", ";
            names += name;
        }
        return "started: " + names;
    }
    if (code == "start_failed") return "the bot could not be started";
    if (code == "closed_partial")
        return positions(count_of(*this, "closed")) + " closed, " +
               std::to_string(count_of(*this, "pending")) +
               " could not be priced and will close next round";
    if (code == "nothing_to_start") return "no configured bot to start";
    if (code == "kill_switch_tripped")
        return "daily loss stop is active; cannot start until the next UTC day";
    if (code == "pump_needs_ambitious") return "the pump bot runs only on the ambitious level";
    return code;
}

void to_json(vorlo::Json& j, const SkipNote& v) {
    j = vorlo::Json::object();
    j["reason"] = v.reason;
    j["count"] = v.count;
}

namespace {
// Adds to the object it is given instead of resetting it. A status message relies on this to keep
// its msg member at the same level as the status fields; the to_json overload would wipe it.
void put_status(vorlo::Json& j, const DeskStatus& v) {
    j["bots_running"] = v.bots_running;
    j["open_positions"] = v.open_positions;
    j["today_net_pct"] = v.today_net_pct;
    j["skips_today"] = v.skips_today;
    j["exposure_pct"] = v.exposure_pct;
    j["effective_bets"] = v.effective_bets;
    j["kill_switch_tripped"] = v.kill_switch_tripped;
}
}  // namespace

void to_json(vorlo::Json& j, const DeskStatus& v) {
    j = vorlo::Json::object();
    put_status(j, v);
}

void to_json(vorlo::Json& j, const AckReply& v) {
    j = vorlo::Json::object();
    j["code"] = v.code;
    // Counts share the object with code, so a count of that name would overwrite it.
    for (const auto& [k, n] : v.counts) j[k] = n;
}

void to_json(vorlo::Json& j, const DeskMessage& v) {
    j = vorlo::Json::object();
    if (const auto* h = std::get_if<Heartbeat>(&v)) {
        j["msg"] = "heartbeat";
        j["at_ms"] = h->at_ms;
    } else if (const auto* s = std::get_if<StatusReport>(&v)) {
        j["msg"] = "status";
        put_status(j, s->status);
    } else if (const auto* a = std::get_if<Ack>(&v)) {
        j["msg"] = "ack";
        j["for_seq"] = a->for_seq;
        j["applied"] = a->applied;
        j["at_ms"] = a->at_ms;
        j["detail"] = a->detail;
        // Leaves the member out, rather than writing null, when there is no reply.
        if (a->reply) j["reply"] = *a->reply;
    }
}

}  // namespace ovald_link
