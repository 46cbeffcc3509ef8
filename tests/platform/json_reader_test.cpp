#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "platform/json_reader.h"

using namespace vorlo;
using namespace vorlo::json;

namespace {

enum class Mode { Paper, Live };
constexpr std::array<std::string_view, 2> kModeNames{"paper", "live"};

Status read_json(const Ctx& c, const Value& v, Mode& out) {
    auto i = read_enum_index(c, v, kModeNames);
    if (!i) return Err{i.error()};
    out = static_cast<Mode>(*i);
    return {};
}

struct Rec {
    std::string name;
    uint8_t count = 0;
    double capital = 0;
    std::optional<double> limit;
    Mode mode = Mode::Paper;
    std::vector<std::string> tags;
    std::map<std::string, uint32_t> weights;
};

Status read_json(const Ctx& c, const Value& v, Rec& r) {
    ObjectReader rd(c, v, "Rec");
    rd.req("name", r.name)
        .req("count", r.count)
        .req("capital", r.capital)
        .opt("limit", r.limit)
        .def("mode", r.mode)
        .def("tags", r.tags)
        .def("weights", r.weights)
        .array_form(3);
    return rd.finish();
}

std::string text_error(std::string_view text) {
    auto r = read_text<Rec>(text);
    return r ? std::string("<ok>") : r.error();
}

std::string doc_error(std::string_view text) {
    auto v = parse(text);
    if (!v) return v.error();
    auto r = read_doc<Rec>(*v);
    return r ? std::string("<ok>") : r.error();
}

}  // namespace

TEST(JsonReader, ReadsObjectsInAnyOrderWithDefaults) {
    auto r = read_text<Rec>(R"({"capital": 100, "zzz": [1, {"x": 2}], "count": 3, "name": "a"})");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->name, "a");
    EXPECT_EQ(r->count, 3);
    EXPECT_DOUBLE_EQ(r->capital, 100.0);
    EXPECT_FALSE(r->limit);
    EXPECT_EQ(r->mode, Mode::Paper);
}

TEST(JsonReader, ArrayFormTakesValuesInDeclaredOrder) {
    auto r = read_text<Rec>(R"(["a", 3, 1.5, null, "live", ["t"]])");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->mode, Mode::Live);
    EXPECT_EQ(r->tags, std::vector<std::string>{"t"});
}

TEST(JsonReader, MapsKeepTheLastDuplicate) {
    auto r = read_text<Rec>(R"({"name":"a","count":1,"capital":1,"weights":{"x":1,"x":2}})");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->weights.at("x"), 2u);
}

TEST(JsonReader, ErrorTexts) {
    struct Case {
        std::string_view input;
        const char* doc_message;  // from a parsed document
    };
    using namespace std::string_view_literals;
    const Case cases[] = {
        // Not JSON, so no reader takes it: comments, and text after a NUL byte
        // (the JSON library's lexer reads a NUL as the end of input).
        {"/*x*/ 1", "expected value at line 1 column 1"},
        {R"({"a": /* c */ 1})", "expected value at line 1 column 7"},
        {"1 // c", "trailing characters at line 1 column 3"},
        {"1\0"sv, "trailing characters at line 1 column 2"},
        {"{\"name\":\"a\",\"count\":1,\"capital\":1}\0garbage{["sv,
         "trailing characters at line 1 column 35"},
        {"{\"name\":\"a\",\"count\":1,\"capital\":1}\n\0"sv,
         "trailing characters at line 2 column 1"},
        {"\0 1"sv, "expected value at line 1 column 1"},
        {"[1,\0]"sv, "expected value at line 1 column 4"},
        {R"({"count":1,"capital":1})", "missing field `name`"},
        {R"({"capital":1})", "missing field `name`"},
        {R"({"name":"a","capital":1})", "missing field `count`"},
        {R"({"name":"a","name":"b","count":1,"capital":1})", "duplicate field `name`"},
        {R"({"name":"a","count":256,"capital":1})", "invalid value: integer `256`, expected u8"},
        {R"({"name":"a","count":-1,"capital":1})", "invalid value: integer `-1`, expected u8"},
        {R"({"name":"a","count":3.0,"capital":1})",
         "invalid type: floating point `3.0`, expected u8"},
        {R"({"name":"a","count":2.5,"capital":1})",
         "invalid type: floating point `2.5`, expected u8"},
        {R"({"name":"a","count":1,"capital":"1"})", "invalid type: string \"1\", expected f64"},
        {R"({"name":null,"count":1,"capital":1})", "invalid type: null, expected a string"},
        {R"({"name":"a","count":1,"capital":1,"mode":"Live"})",
         "unknown variant `Live`, expected `paper` or `live`"},
        {R"({"name":"a","count":1,"capital":1,"mode":{"live":true}})",
         "invalid type: boolean `true`, expected unit"},
        {R"({"name":"a","count":1,"capital":1,"mode":{"live":null,"paper":null}})",
         "invalid value: map, expected map with a single key"},
        {R"({"name":"a","count":1,"capital":1,"mode":3})",
         "invalid type: integer `3`, expected string or map"},
        {R"({"name":"a","count":1,"capital":1,"tags":"x"})",
         "invalid type: string \"x\", expected a sequence"},
        {R"(["a"])", "invalid length 1, expected struct Rec with 7 elements"},
        {R"(["a",1,1,null,"paper",[],{},9])", "invalid length 8, expected fewer elements in array"},
        {R"(true)", "invalid type: boolean `true`, expected struct Rec"},
    };
    for (const auto& c : cases) EXPECT_EQ(doc_error(c.input), c.doc_message) << c.input;
}

TEST(JsonReader, TextReadsAddThePositionAndRefuseTrailingText) {
    EXPECT_EQ(text_error("{\n\"capital\": 1}"), "missing field `name` at line 2 column 13");
    EXPECT_EQ(text_error(R"({"name":"a","count":1,"capital":1,"mode":3})"),
              "expected value at line 1 column 43");
    EXPECT_EQ(text_error(R"({"name":"a","count":1,"capital":1} x)"),
              "trailing characters at line 1 column 36");
    EXPECT_EQ(text_error(R"({"name":"a","count":1,"capital":1}  )"
                         "\n"),
              "<ok>");
    EXPECT_EQ(text_error(R"({"name":)"), "EOF while parsing a value at line 1 column 8");
    // Comments and NUL bytes are refused by text reads too, not only by parse.
    EXPECT_EQ(text_error(R"({"name":"a","count":1,/* c */"capital":1})"),
              "expected value at line 1 column 23");
    EXPECT_EQ(text_error(std::string_view("{\"name\":\"a\",\"count\":1,\"capital\":1}\0x", 36)),
              "trailing characters at line 1 column 35");
}

TEST(JsonReader, EnumObjectFormAndDepthCap) {
    EXPECT_EQ(doc_error(R"({"name":"a","count":1,"capital":1,"mode":{"live":null}})"), "<ok>");
    std::string deep(200, '[');
    deep += std::string(200, ']');
    auto v = parse(deep, 128);
    ASSERT_FALSE(v);
    EXPECT_TRUE(v.error().starts_with("recursion limit exceeded")) << v.error();
    EXPECT_TRUE(parse(deep, 256));
}

TEST(JsonReader, KeepsDuplicateMembersAndOrderInTheTree) {
    auto v = parse(R"({"b":1,"a":2,"b":3})");
    ASSERT_TRUE(v);
    ASSERT_EQ(v->members.size(), 3u);
    EXPECT_EQ(v->members[0].first, "b");
    EXPECT_EQ(v->members[2].second.u, 3u);
    EXPECT_EQ(to_json(*v).dump(), R"({"b":3,"a":2})");
}
