#include "tvlink/sse.h"

#include "platform/text.h"

namespace vorlo::tvlink::sse {

Result<std::vector<Frame>> Decoder::push(std::string_view bytes) {
    std::vector<Frame> out;
    for (char ch : bytes) {
        if (skip_lf_) {
            skip_lf_ = false;
            if (ch == '\n') continue;
        }
        if (ch == '\n') {
            if (!end_line(out)) return Err{"tvStreamOversized"};
        } else if (ch == '\r') {
            skip_lf_ = true;
            if (!end_line(out)) return Err{"tvStreamOversized"};
        } else {
            line_.push_back(ch);
            if (line_.size() + pending_bytes_ > kMaxFrameBytes) return Err{"tvStreamOversized"};
        }
    }
    return out;
}

bool Decoder::end_line(std::vector<Frame>& out) {
    std::string line = utf8_lossy(line_);
    line_.clear();
    // The cap is on what the frame holds: an invalid byte grows to three.
    if (line.size() + pending_bytes_ > kMaxFrameBytes) return false;
    std::string_view l = line;
    if (!first_line_done_) {
        first_line_done_ = true;
        if (l.starts_with("\xEF\xBB\xBF")) l.remove_prefix(3);
    }
    if (l.empty()) {
        Frame f = std::move(frame_);
        frame_ = Frame{};
        const bool had_data = has_data_;
        has_data_ = false;
        pending_bytes_ = 0;
        if (had_data || f.retry) out.push_back(std::move(f));
        return true;
    }
    if (l.front() == ':') return true;
    const size_t colon = l.find(':');
    std::string_view name = l.substr(0, colon);
    std::string_view value;
    if (colon != std::string_view::npos) {
        value = l.substr(colon + 1);
        if (value.starts_with(' ')) value.remove_prefix(1);
    }
    field(name, value);
    return true;
}

void Decoder::field(std::string_view name, std::string_view value) {
    if (name == "data") {
        if (has_data_) frame_.data.push_back('\n');
        frame_.data.append(value);
        has_data_ = true;
        pending_bytes_ += value.size() + 1;
    } else if (name == "event") {
        frame_.event = std::string(value);
    } else if (name == "id") {
        if (value.find('\0') != std::string_view::npos) return;
        frame_.id = std::string(value);
    } else if (name == "retry") {
        auto n = parse_u64(trim_ws(value));
        frame_.retry = n;
    }
}

Result<Item> item(const Frame& frame) {
    const std::string& type = frame.event;
    if (type.empty() || type == "events" || type == "message") {
        if (frame.data.empty()) return Item(Ignore{});
        auto page = api::parse_events(frame.data);
        if (!page) return Err{"tvBadResponse"};
        return Item(Events{std::move(*page), frame.id});
    }
    if (type == "ping") {
        auto v = json::parse(trim_ws(frame.data));
        if (!v) return Item(Ping{});
        return Item(Ping{v->is_object() ? api::time_ms(v->find("now")) : std::nullopt});
    }
    return Item(Ignore{});
}

}  // namespace vorlo::tvlink::sse
