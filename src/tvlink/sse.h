#pragma once
// The event stream of the webhook link: a server-sent-events body arriving
// in chunks of any size, turned into frames and then into what a frame
// means for the link (a page of events, a keep-alive with the service's
// clock, or nothing). The line and field rules are the HTML standard's;
// the id and event type belong to one frame only, and a frame is capped.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/result.h"
#include "tvlink/api.h"

namespace vorlo::tvlink::sse {

// A frame's data lines and the line being read together stay below this.
inline constexpr size_t kMaxFrameBytes = 2 * 1024 * 1024;

struct Frame {
    std::optional<uint64_t> retry;
    std::string event;
    std::string data;
    std::optional<std::string> id;
    bool operator==(const Frame&) const = default;
};

class Decoder {
  public:
    // The frames completed by these bytes, in order, or "tvStreamOversized"
    // (the decoder is then spent; the caller ends the connection).
    Result<std::vector<Frame>> push(std::string_view bytes);

  private:
    // False when the decoded line would take the frame past the cap.
    bool end_line(std::vector<Frame>& out);
    void field(std::string_view name, std::string_view value);

    Frame frame_;
    std::string line_;
    size_t pending_bytes_ = 0;
    bool has_data_ = false;
    bool skip_lf_ = false;
    bool first_line_done_ = false;
};

struct Events {
    api::EventsPage page;
    std::optional<std::string> id;
};
struct Ping {
    std::optional<uint64_t> now;
};
struct Ignore {};
using Item = std::variant<Events, Ping, Ignore>;

// What the frame means; "tvBadResponse" for data that is not an events reply.
Result<Item> item(const Frame& frame);

// How one stream session of the alert loop ended.
struct End {
    enum class Kind : uint8_t { Closed, Idle, Failed };
    Kind kind = Kind::Closed;
    std::string code;  // Failed only
    static End closed() { return {}; }
    static End idle() { return {Kind::Idle, {}}; }
    static End failed(std::string c) { return {Kind::Failed, std::move(c)}; }
};

}  // namespace vorlo::tvlink::sse
