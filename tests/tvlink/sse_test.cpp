#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tvlink/sse.h"

using namespace vorlo;
using namespace vorlo::tvlink;
using sse::Decoder;
using sse::Frame;

namespace {

std::vector<Frame> decode_all(std::string_view stream) {
    Decoder d;
    auto r = d.push(stream);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return r.ok() ? *r : std::vector<Frame>{};
}

// The same bytes pushed in random pieces (some empty) give the same frames.
std::vector<Frame> decode_split(std::string_view stream, std::mt19937& rng) {
    Decoder d;
    std::vector<Frame> out;
    size_t at = 0;
    while (at < stream.size()) {
        std::uniform_int_distribution<size_t> len(0, std::min<size_t>(7, stream.size() - at));
        size_t n = len(rng);
        auto r = d.push(stream.substr(at, n));
        EXPECT_TRUE(r.ok());
        if (!r) break;
        for (auto& f : *r) out.push_back(std::move(f));
        at += n;
    }
    return out;
}

Frame data(std::string d, std::optional<std::string> id = std::nullopt, std::string event = {}) {
    return Frame{std::nullopt, std::move(event), std::move(d), std::move(id)};
}

}  // namespace

TEST(SseDecoder, Frames) {
    struct Case {
        const char* name;
        std::string stream;
        std::vector<Frame> frames;
    };
    const std::vector<Case> cases = {
        {"two data lines", "data: a\ndata: b\n\n", {data("a\nb")}},
        {"CRLF and CR", "data: a\r\ndata: b\r\rdata: c\r\n\r\n", {data("a\nb"), data("c")}},
        {"no space after colon", "data:abc\n\n", {data("abc")}},
        {"two spaces keep one", "data:  abc\n\n", {data(" abc")}},
        {"field without colon", "data\n\n", {data("")}},
        {"id only is dropped", "id: 7\n\ndata: x\n\n", {data("x")}},
        {"id and event per frame",
         "event: ping\nid: 5\ndata: {}\n\ndata: y\n\n",
         {data("{}", "5", "ping"), data("y")}},
        {"retry only", "retry: 3000\n\n", {Frame{3000, "", "", std::nullopt}}},
        {"bad retry clears an earlier one", "retry: 10\nretry: x\ndata: d\n\n", {data("d")}},
        {"comments", ": keep-alive\n:\ndata: z\n\n", {data("z")}},
        {"BOM on the first line",
         "\xEF\xBB\xBF"
         "data: b\n\n",
         {data("b")}},
        {"BOM later is part of the name",
         "data: a\n\n\xEF\xBB\xBF"
         "data: b\n\n",
         {data("a")}},
        {"id with NUL ignored", std::string("id: 1\nid: 2\0x\ndata: q\n\n", 23), {data("q", "1")}},
        {"unknown field", "foo: bar\ndata: w\n\n", {data("w")}},
        {"invalid UTF-8 replaced", "data: \xff\n\n", {data("\xEF\xBF\xBD")}},
        {"unfinished frame stays", "data: a\n", {}},
    };
    std::mt19937 rng(7);
    for (const auto& c : cases) {
        EXPECT_EQ(decode_all(c.stream), c.frames) << c.name;
        for (int k = 0; k < 40; ++k) EXPECT_EQ(decode_split(c.stream, rng), c.frames) << c.name;
    }
}

TEST(SseDecoder, CrAndLfInSeparateChunksAreOneBreak) {
    Decoder d;
    EXPECT_TRUE(d.push("data: a\r")->empty());
    EXPECT_TRUE(d.push("\n")->empty());
    auto r = d.push("\r\n");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, std::vector<Frame>{data("a")});
}

TEST(SseDecoder, OversizedFramesEndDecoding) {
    {
        Decoder d;
        std::string big = "data: " + std::string(sse::kMaxFrameBytes, 'x');
        EXPECT_EQ(d.push(big).error(), "tvStreamOversized");
    }
    {
        // Short lines whose sum passes the cap.
        Decoder d;
        std::string line = "data: " + std::string(1000, 'y') + "\n";
        Result<std::vector<Frame>> r = std::vector<Frame>{};
        for (size_t n = 0; n < 2200 && r.ok(); ++n) r = d.push(line);
        EXPECT_EQ(r.error(), "tvStreamOversized");
    }
    {
        // Frames completed earlier in the same push are dropped with it.
        Decoder d;
        std::string s = "data: ok\n\n" + std::string(sse::kMaxFrameBytes + 1, 'z');
        EXPECT_FALSE(d.push(s).ok());
    }
    {
        // Invalid bytes become three-byte replacement characters: the cap
        // counts what the frame would hold, not the bytes that came in.
        Decoder d;
        std::string s = "data: " + std::string(1'900'000, '\xFF') + "\n\n";
        EXPECT_EQ(d.push(s).error(), "tvStreamOversized");
    }
    {
        Decoder d;
        std::string s = "event: " + std::string(1'000'000, '\xFF') + "\n";
        EXPECT_EQ(d.push(s).error(), "tvStreamOversized");
    }
    {
        // A frame just under the cap passes, and the count restarts after it.
        Decoder d;
        std::string s = "data: " + std::string(sse::kMaxFrameBytes - 7, 'x') + "\n\n";
        auto r = d.push(s + s);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r->size(), 2u);
    }
}

TEST(SseItem, WhatAFrameMeans) {
    auto events = sse::item(data(R"({"now": 5, "events": [{"id": "9", "body": "b"}]})", "9"));
    ASSERT_TRUE(events.ok());
    const auto& ev = std::get<sse::Events>(*events);
    EXPECT_EQ(ev.id, "9");
    EXPECT_EQ(ev.page.now, 5u);
    ASSERT_EQ(ev.page.events.size(), 1u);
    EXPECT_EQ(ev.page.events[0].body, "b");

    EXPECT_TRUE(std::holds_alternative<sse::Events>(
        *sse::item(data(R"({"events": []})", std::nullopt, "message"))));
    EXPECT_TRUE(std::holds_alternative<sse::Events>(
        *sse::item(data(R"({"events": []})", std::nullopt, "events"))));
    EXPECT_TRUE(std::holds_alternative<sse::Ignore>(*sse::item(data(""))));
    EXPECT_TRUE(std::holds_alternative<sse::Ignore>(*sse::item(Frame{3000, "", "", {}})));
    EXPECT_EQ(sse::item(data("not json")).error(), "tvBadResponse");
    EXPECT_EQ(sse::item(data(R"({"events": 1})")).error(), "tvBadResponse");

    auto ping = sse::item(data(R"({"now": "2024-01-02T03:04:05Z"})", std::nullopt, "ping"));
    EXPECT_EQ(std::get<sse::Ping>(*ping).now, 1704164645000u);
    EXPECT_FALSE(std::get<sse::Ping>(*sse::item(data("x", std::nullopt, "ping"))).now);
    EXPECT_TRUE(std::holds_alternative<sse::Ignore>(*sse::item(data("x", {}, "other"))));
}
