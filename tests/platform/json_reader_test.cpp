/*
 * Checks how JSON text becomes typed structs and trees, and the exact wording of what is refused.
 * A sample struct is read two ways: straight from text, where errors carry a position, and from an
 * already parsed tree, where errors found while reading fields carry none. Further tests look at
 * the tree itself: repeated members, their order and the nesting cap. The last two tests hold
 * parse_secret to parse, which serves as the reference, first on a fixed list of texts and then on
 * randomly mangled ones. They compare acceptance and the resulting tree, not the error texts.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "platform/json_reader.h"

using namespace vorlo;
using namespace vorlo::json;

namespace {

// The enumerators must stand in the same order as kModeNames: the reader casts an index into that
// array straight to Mode.
enum class Mode { Paper, Live };
constexpr std::array<std::string_view, 2> kModeNames{"paper", "live"};

Status read_json(const Ctx& c, const Value& v, Mode& out) {
    auto i = read_enum_index(c, v, kModeNames);
    // On an unknown name the error is passed on and out keeps the value it had.
    if (!i) return Err{i.error()};
    out = static_cast<Mode>(*i);
    return {};
}

// The initial values matter: when a document leaves out mode, the field still holds Paper after
// the read.
struct Rec {
    std::string name;
    uint8_t count = 0;
    double capital = 0;
    std::optional<double> limit;
    Mode mode = Mode::Paper;
    std::vector<std::string> tags;
    std::map<std::string, uint32_t> weights;
};

// The order of the chained calls is part of the format. It gives the positions in the array form,
// and it decides which of several missing fields is reported: {"capital":1} lacks both name and
// count, and the error names name.
Status read_json(const Ctx& c, const Value& v, Rec& r) {
    // The name given here shows up in error texts, as in "expected struct Rec".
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

// Success becomes the string "<ok>", so a test can compare either outcome with one string
// equality.
std::string text_error(std::string_view text) {
    auto r = read_text<Rec>(text);
    return r ? std::string("<ok>") : r.error();
}

// Parses to a tree first and reads the struct from that. Text that is not JSON returns parse's own
// error, which has a position; a misfit found while reading the struct has none.
std::string doc_error(std::string_view text) {
    auto v = parse(text);
    if (!v) return v.error();
    auto r = read_doc<Rec>(*v);
    return r ? std::string("<ok>") : r.error();
}

}  // namespace

TEST(JsonReader, ReadsObjectsInAnyOrderWithDefaults) {
    // The unknown member zzz is skipped together with its nested value, and the absent limit stays
    // empty.
    auto r = read_text<Rec>(R"({"capital": 100, "zzz": [1, {"x": 2}], "count": 3, "name": "a"})");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->name, "a");
    EXPECT_EQ(r->count, 3);
    EXPECT_DOUBLE_EQ(r->capital, 100.0);
    EXPECT_FALSE(r->limit);
    EXPECT_EQ(r->mode, Mode::Paper);
}

TEST(JsonReader, ArrayFormTakesValuesInDeclaredOrder) {
    // Six values for seven declared fields: the last one, weights, may be left out. The null holds
    // the place of limit so that "live" lands on mode.
    auto r = read_text<Rec>(R"(["a", 3, 1.5, null, "live", ["t"]])");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->mode, Mode::Live);
    EXPECT_EQ(r->tags, std::vector<std::string>{"t"});
}

TEST(JsonReader, MapsKeepTheLastDuplicate) {
    // Repeating a key is allowed only inside the map. The same repetition among the struct's own
    // fields is an error, as the "duplicate field" case in ErrorTexts shows.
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
    // The missing name is noticed only at the closing brace, which is the 13th byte of the second
    // line.
    EXPECT_EQ(text_error("{\n\"capital\": 1}"), "missing field `name` at line 2 column 13");
    // The same input read from a parsed document gives "invalid type: integer `3`, expected string
    // or map"; the direct text read words it differently and adds a position.
    EXPECT_EQ(text_error(R"({"name":"a","count":1,"capital":1,"mode":3})"),
              "expected value at line 1 column 43");
    // The object fills columns 1 to 34 and a space follows, so the stray x is at column 36.
    EXPECT_EQ(text_error(R"({"name":"a","count":1,"capital":1} x)"),
              "trailing characters at line 1 column 36");
    // Spaces and a newline after the value do not count as trailing text.
    EXPECT_EQ(text_error(R"({"name":"a","count":1,"capital":1}  )"
                         "\n"),
              "<ok>");
    EXPECT_EQ(text_error(R"({"name":)"), "EOF while parsing a value at line 1 column 8");
    // Comments and NUL bytes are refused by text reads too, not only by parse.
    EXPECT_EQ(text_error(R"({"name":"a","count":1,/* c */"capital":1})"),
              "expected value at line 1 column 23");
    // The length is given by hand: 34 bytes of object, the NUL and the x make 36. Without it the
    // view would stop before the NUL and the text would be accepted.
    EXPECT_EQ(text_error(std::string_view("{\"name\":\"a\",\"count\":1,\"capital\":1}\0x", 36)),
              "trailing characters at line 1 column 35");
}

TEST(JsonReader, EnumObjectFormAndDepthCap) {
    // A variant may also be written as an object with its name as the single key and null as the
    // value.
    EXPECT_EQ(doc_error(R"({"name":"a","count":1,"capital":1,"mode":{"live":null}})"), "<ok>");
    std::string deep(200, '[');
    deep += std::string(200, ']');
    // 200 nested arrays exceed a cap of 128 but fit within 256, so the refusal comes from the cap
    // and not from the text.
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
    // Converting to the other JSON type merges the two b members: the last value, 3, wins but
    // keeps the first one's place ahead of a.
    EXPECT_EQ(to_json(*v).dump(), R"({"b":3,"a":2})");
}

namespace {

// The same tree: types, values (doubles bit for bit), texts, member order.
bool same_tree(const Value& a, const Value& b) {
    // The type is part of the comparison, so an Int and a UInt holding the same number are
    // different trees.
    if (a.type != b.type) return false;
    switch (a.type) {
        case Type::Null:
            return true;
        case Type::Bool:
            return a.b == b.b;
        case Type::Int:
            return a.i == b.i;
        case Type::UInt:
            return a.u == b.u;
        case Type::Double:
            // Comparing bytes tells -0.0 from 0.0, which == would treat as equal, and catches a
            // difference in the last bit.
            return std::memcmp(&a.d, &b.d, sizeof a.d) == 0;
        case Type::String:
            return a.s == b.s;
        case Type::Array:
            // Equal sizes must be established first, because the loop indexes both arrays by a's
            // length.
            if (a.items.size() != b.items.size()) return false;
            for (size_t k = 0; k < a.items.size(); ++k)
                if (!same_tree(a.items[k], b.items[k])) return false;
            return true;
        case Type::Object:
            // Members are compared by position, so a reordered or dropped duplicate makes the
            // trees differ.
            if (a.members.size() != b.members.size()) return false;
            for (size_t k = 0; k < a.members.size(); ++k)
                if (a.members[k].first != b.members[k].first ||
                    !same_tree(a.members[k].second, b.members[k].second))
                    return false;
            return true;
    }
    return false;
}

// parse_secret accepts what parse accepts, builds the same tree, and
// refuses what it refuses.
void expect_same_parse(std::string_view text, unsigned depth = kDefaultMaxDepth) {
    auto want = parse(text, depth);
    auto got = parse_secret(text, depth);
    // A mismatch here is fatal and leaves this helper, so below it both results are known to agree
    // and got can be dereferenced whenever want is ok. Only this function returns, not the calling
    // test.
    ASSERT_EQ(got.ok(), want.ok()) << testing::PrintToString(std::string(text))
                                   << (want.ok() ? "" : " parse: " + want.error());
    if (want.ok()) {
        EXPECT_TRUE(same_tree(*got, *want)) << testing::PrintToString(std::string(text));
    }
}

}  // namespace

TEST(JsonSecretParse, ReadsAndRefusesWhatParseDoes) {
    // Valid and invalid texts are mixed without marking which is which; parse decides that for
    // each.
    const char* cases[] = {
        // Values of every kind, nested, members repeated and in order.
        R"({"token":"t","id":7,"cmd":"vault_unlock","args":{"password":"correct horse"}})",
        R"({"b":1,"a":2,"b":3,"":{},"l":[],"n":null,"t":true,"f":false})",
        R"([[[[]]],[{}],[1,[2,[3]]],"x"])",
        "  \t\r\n[ 1 , 2 ]\n ",
        R"("a lone string")",
        "true",
        "false",
        "null",
        "0",
        "-0",
        "7",
        // Numbers at and past the integer widths, fractions and exponents.
        "9223372036854775807",
        "-9223372036854775808",
        "-9223372036854775809",
        "18446744073709551615",
        "18446744073709551616",
        "123456789012345678901234567890",
        "-0.0",
        "0.5",
        "1.25e3",
        "1E-3",
        "2e+8",
        "1e308",
        "1e-400",
        "-1.5e-320",
        "1e400",
        "-1e400",
        "01",
        "1.",
        ".5",
        "-",
        "+1",
        "1e",
        "1e+",
        "0x10",
        "1.2.3",
        "--1",
        "NaN",
        "Infinity",
        "[1,]",
        "[,1]",
        "{,}",
        "{\"a\"}",
        "{\"a\":}",
        "{\"a\" 1}",
        "{1:2}",
        "[1 2]",
        "{\"a\":1,}",
        "[",
        "]",
        "{",
        "}",
        "",
        " ",
        "nul",
        "tru",
        "truex",
        "[true false]",
        // Escapes, surrogates and raw UTF-8 of every length.
        R"("\" \\ \/ \b \f \n \r \t")",
        R"("\u0041\u00e9\u20AC\ud83d\ude00")",
        R"("\u0000x")",
        R"("\ud83d")",
        R"("\ude00")",
        R"("\ud83dx")",
        R"("\ud83d\u0041")",
        R"("\u12")",
        R"("\u12G4")",
        R"("\x41")",
        R"("\)",
        "\"unterminated",
        "\"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"",
        "\"\xC3\"",
        "\"\xC0\xAF\"",
        "\"\xE0\x80\xAF\"",
        "\"\xED\xA0\x80\"",
        "\"\xF4\x90\x80\x80\"",
        "\"\xF5\x80\x80\x80\"",
        "\"\x80\"",
        "\"\xFF\"",
        "\"a\tb\"",
        "\"a\nb\"",
        "\"\x7F\"",
        // A byte order mark first; comments; text after the value.
        "\xEF\xBB\xBF{}",
        "\xEF\xBB{}",
        "{} /* c */",
        "// c\n{}",
        "{}}",
        "[] []",
        "{}x",
    };
    for (const char* c : cases) expect_same_parse(c);
    // A NUL byte, inside a string or after the value.
    expect_same_parse(std::string_view("\"a\0b\"", 5));
    // The explicit length of 3 keeps the NUL in the text; without it this would be just {}.
    expect_same_parse(std::string_view("{}\0", 3));
    expect_same_parse(std::string_view("\0", 1));
    // The nesting cap, at and past it.
    for (unsigned depth : {0u, 1u, 2u, 3u}) {
        // The texts nest from zero to three levels deep, so caps of 0 to 3 meet them below, at and
        // above the limit.
        for (const char* c : {"1", "[]", "[[]]", "[{\"a\":[]}]", "{\"a\":{\"b\":{}}}"})
            expect_same_parse(c, depth);
    }
    std::string deep(200, '[');
    deep += std::string(200, ']');
    // Depth 200 is tried on both sides of the cap, so the two parsers must agree on the refusal
    // and on the deep tree.
    expect_same_parse(deep, 128);
    expect_same_parse(deep, 256);
}

// Texts near valid ones: every byte changed, cut or doubled, at random.
TEST(JsonSecretParse, AgreesWithParseOnMangledTexts) {
    // Both seeds are valid JSON with escapes and numbers, and the second adds raw characters of
    // two, three and four bytes, so small edits land near many different rules.
    const std::string seeds[] = {
        R"({"token":"tok","id":12,"cmd":"vault_add_credential","args":{"input":{"exchangeId":"binance","label":"main","apiKey":"AK\u00e9","apiSecret":"s\\e\"c","passphrase":null}}})",
        R"([1,-2,3.5e-2,true,false,null,"\ud83d\ude00",{"a":[{},[]]},"é€😀"])",
    };
    // The written \x00 is one of the choices. The uses below take sizeof minus one, which drops
    // only the terminator the compiler adds.
    const char bytes[] = "{}[]\",:\\ -+.0123456789eEtrufalsn\x80\xBF\xC3\xE2\xF0\x00";
    // A fixed start makes each run produce the same texts, so a failure can be repeated. It must
    // not be zero: shifts and xors of zero give zero forever.
    uint64_t x = 0x9e3779b97f4a7c15ull;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    for (const auto& seed : seeds) {
        expect_same_parse(seed);
        for (int round = 0; round < 4000; ++round) {
            std::string t = seed;
            // One to three edits per round.
            const int edits = 1 + static_cast<int>(next() % 3);
            // A cut at position 0 empties the text, and the next remainder by t.size() would then
            // divide by zero.
            for (int e = 0; e < edits && !t.empty(); ++e) {
                const size_t at = next() % t.size();
                switch (next() % 4) {
                    case 0:
                        t[at] = bytes[next() % (sizeof bytes - 1)];
                        break;
                    case 1:
                        t.erase(at, 1);
                        break;
                    case 2:
                        t.insert(at, 1, bytes[next() % (sizeof bytes - 1)]);
                        break;
                    default:
                        // at is below the size, so this shortens the text by at least one byte.
                        t.resize(at);
                        break;
                }
            }
            expect_same_parse(t);
            // A fatal failure in the helper does not end this test by itself, so it is checked
            // here to stop at the first disagreement over acceptance. A tree mismatch is not
            // fatal, and the rounds go on after it.
            if (HasFatalFailure()) return;
        }
    }
}
