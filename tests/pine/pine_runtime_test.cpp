// The engine call and the reply readers, with stand-in programs where the
// real interpreter cannot produce the case.
#include <gtest/gtest.h>

#include <string>

#include "pine/pine.h"
#include "pine/runtime.h"

namespace vorlo::pine {
namespace {

// One run time for the engines of these tests.
Runtime& rt() {
    static Runtime r;
    return r;
}

using runtime::CallResult;
using runtime::Entry;

// Shows the reply text when a call succeeds against expectation, then returns an empty error so
// the comparisons that follow fail without throwing.
PineErrorInfo error_of(const CallResult& r) {
    auto* e = std::get_if<PineErrorInfo>(&r);
    if (!e) {
        ADD_FAILURE() << "expected an error, got " << std::get<std::string>(r);
        return {};
    }
    return *e;
}

// Runs a small program in place of the interpreter. The argument is fixed to "arg", so a test can
// predict the reply. Tests of endless loops pass a short `interrupt_ms` to avoid the long default
// wait.
CallResult with(const std::string& program, Entry entry = Entry::Compile, int interrupt_ms = 4000) {
    return runtime::call_program(rt(), entry, "arg", program, interrupt_ms);
}

TEST(PineEngine, CallsTheEntryWithOneStringArgument) {
    // The prefixes "c:" and "r:" tell which function was reached, and "arg" shows that its
    // argument arrived unchanged.
    auto r = with(
        "var PineHost = { compile: function (s) { return 'c:' + s; }, run: function (s) { return "
        "'r:' + s; } };");
    EXPECT_EQ(std::get<std::string>(r), "c:arg");
    // Has no compile function: only the entry that is asked for needs to exist.
    auto r2 = with("var PineHost = { run: function (s) { return 'r:' + s; } };", Entry::Run);
    EXPECT_EQ(std::get<std::string>(r2), "r:arg");
}

TEST(PineEngine, FailuresBecomeEngineErrors) {
    struct Case {
        const char* program;
        const char* message;
    };
    // The first program fails while it loads, before an entry can be looked up. The others load
    // and then fail at the lookup, inside the function or on the type of the reply. A thrown value
    // that is no Error is used as the message itself.
    const Case cases[] = {
        {"throw new Error('boom');", "Pine engine: boom"},
        {"var PineHost = { compile: function () { throw 'plain'; } };", "Pine engine: plain"},
        {"var PineHost = { compile: function () { throw new Error(); } };", "Pine engine: "},
        {"var PineHost = { compile: function () { return 5; } };",
         "Pine engine: the reply is not a string"},
        {"var x = 1;", "Pine engine: PineHost is not defined"},
        {"var PineHost = {};", "Pine engine: PineHost.compile is not a function"},
        {"var PineHost = { compile: function () { return undefinedName; } };",
         "Pine engine: 'undefinedName' is not defined"},
    };
    for (const auto& c : cases) {
        auto e = error_of(with(c.program));
        EXPECT_EQ(e.kind, "runtime") << c.program;
        EXPECT_EQ(e.message, c.message) << c.program;
        EXPECT_EQ(e.line, 1u);
    }
    // strict mode: an undeclared assignment throws
    EXPECT_EQ(error_of(with("undeclared = 1; var PineHost = {};")).message,
              "Pine engine: 'undeclared' is not defined");
}

TEST(PineEngine, OnlyTheEngineIntrinsicsExist) {
    // typeof yields "undefined" for an undeclared name instead of throwing, so one program can
    // probe them all. JSON belongs to the language; std, os and print come from the QuickJS host
    // library and must be absent.
    auto r = with(
        "var PineHost = { compile: function () { return [typeof std, typeof os, typeof print, "
        "typeof JSON].join(','); } };");
    EXPECT_EQ(std::get<std::string>(r), "undefined,undefined,undefined,object");
}

TEST(PineEngine, ExhaustedRecursionIsTheNestingLimit) {
    // The + 1 keeps the call out of tail position, so each level holds its stack frame until the
    // stack is used up.
    auto e = error_of(with("var PineHost = { compile: function f(s) { return f(s) + 1; } };"));
    EXPECT_EQ(e, (PineErrorInfo{"limit", "Script is nested too deeply to evaluate", 1, 1}));
    // A RangeError thrown by hand with unrelated text still counts as a limit, where a plain Error
    // would be "runtime".
    auto r = error_of(
        with("var PineHost = { compile: function () { throw new RangeError('too far'); } };"));
    EXPECT_EQ(r.kind, "limit");
}

TEST(PineEngine, InterruptReplacesWhateverTheCallProduced) {
    auto e = error_of(
        with("var PineHost = { compile: function () { for (;;) {} } };", Entry::Compile, 50));
    // The loop is stopped after 50 ms, yet the message names 3000 ms: its text is fixed and does
    // not follow `interrupt_ms`.
    EXPECT_EQ(e,
              (PineErrorInfo{"limit", "Run stopped: wall time limit of 3000 ms exceeded", 1, 1}));
    // a try/catch inside the script cannot swallow the interrupt
    auto c =
        error_of(with("var PineHost = { compile: function () { try { for (;;) {} } catch (x) { "
                      "return 'caught'; } } };",
                      Entry::Compile, 50));
    EXPECT_EQ(c.kind, "limit");
}

TEST(PineEngine, RealCallRunsOnItsOwnThread) {
    auto r = runtime::call(rt(), Entry::Compile, "//@version=6\nindicator(\"x\")\n");
    ASSERT_TRUE(std::holds_alternative<std::string>(r));
    // rfind with position 0 can only match at the start, which makes this a "starts with" check.
    EXPECT_EQ(std::get<std::string>(r).rfind("{\"ok\":true", 0), 0u);
}

TEST(PineReplies, RunReplyForms) {
    struct Case {
        const char* reply;
        PineErrorInfo error;
    };
    // Missing fields and a negative bar count all end in the same "without a result" error.
    // Running out of memory becomes a "limit" when it arrives as an internal runtime error; the
    // same words in a "type" error keep their kind.
    const Case cases[] = {
        {"{\"ok\":true}", {"runtime", "Pine runner: engine reply without a result", 1, 1}},
        {"{\"ok\":false}", {"runtime", "Pine runner: engine reply without a result", 1, 1}},
        {"{\"ok\":true,\"fired\":[],\"bars\":-1,\"numeric_inputs\":[]}",
         {"runtime", "Pine runner: engine reply without a result", 1, 1}},
        {"{\"ok\":false,\"error\":{\"kind\":\"runtime\",\"message\":\"Internal Zaru-daza error: "
         "out of memory\",\"line\":2,\"col\":3}}",
         {"limit", "Internal Zaru-daza error: out of memory", 2, 3}},
        {"{\"ok\":false,\"error\":{\"kind\":\"type\",\"message\":\"out of "
         "memory\",\"line\":2,\"col\":3}}",
         {"type", "out of memory", 2, 3}},
    };
    for (const auto& c : cases) {
        auto v = verdict_from_reply(c.reply, 5);
        ASSERT_TRUE(std::holds_alternative<PineErrorInfo>(v)) << c.reply;
        EXPECT_EQ(std::get<PineErrorInfo>(v), c.error) << c.reply;
    }
    // Key order does not matter and the unknown key "extra" is ignored.
    auto ok = verdict_from_reply(
        "{\"extra\":1,\"numeric_inputs\":[[\"L\",2.5]],\"bars\":3,\"fired\":[\"alert#0\"],\"ok\":"
        "true}",
        7);
    ASSERT_TRUE(std::holds_alternative<RunSuccess>(ok));
    const auto& s = std::get<RunSuccess>(ok);
    EXPECT_EQ(s.fired, std::vector<std::string>{"alert#0"});
    EXPECT_EQ(s.bars, 3u);
    EXPECT_EQ(s.numeric_inputs[0].second, 2.5);
    // The elapsed time comes from the caller's second argument; the reply has no such field.
    EXPECT_EQ(s.elapsed_ms, 7u);
    auto bad = verdict_from_reply("nope", 0);
    ASSERT_TRUE(std::holds_alternative<PineErrorInfo>(bad));
    // Only the start is compared, since the text in the brackets depends on what went wrong with
    // the reply.
    EXPECT_EQ(
        std::get<PineErrorInfo>(bad).message.rfind("Pine runner: unreadable engine reply (", 0),
        0u);
}

TEST(PineReplies, CompileReplyMustBeComplete) {
    const char* base =
        "{\"ok\":true,\"error\":null,\"title\":\"T\",\"overlay\":true,\"inputs\":[{\"id\":0,"
        "\"any\":[1]}],"
        "\"triggers\":[{\"id\":\"alert#0\",\"kind\":\"alert\",\"title\":\"\",\"line\":3}]}";
    CompileInfo ok = compile_info_from_reply(base, "h");
    EXPECT_TRUE(ok.ok);
    EXPECT_TRUE(ok.overlay);
    // Inputs are handed on as they came, so the key "any", which means nothing to the reader,
    // survives unchanged.
    EXPECT_EQ(to_json(ok)["inputs"].dump(), "[{\"id\":0,\"any\":[1]}]");
    const char* wrong_kind =
        "{\"ok\":true,\"error\":null,\"title\":\"T\",\"overlay\":true,\"inputs\":[],"
        "\"triggers\":[{\"id\":\"x#0\",\"kind\":\"plot\",\"title\":\"\",\"line\":3}]}";
    const char* no_title = "{\"ok\":true,\"overlay\":false,\"inputs\":[],\"triggers\":[]}";
    // The three replies are an unknown trigger kind, an object that lacks its title, and valid
    // JSON that is not an object.
    for (const char* reply : {wrong_kind, no_title, "[]"}) {
        CompileInfo info = compile_info_from_reply(reply, "hash");
        EXPECT_FALSE(info.ok) << reply;
        ASSERT_TRUE(info.error.has_value());
        EXPECT_EQ(info.error->message.rfind("Pine runner: unreadable engine reply (", 0), 0u)
            << info.error->message;
        // Nothing read before the fault may leak out: the first reply does carry the title "T",
        // yet the result is empty apart from the error and the caller's hash.
        EXPECT_EQ(info.title, "");
        EXPECT_TRUE(info.inputs.empty());
        EXPECT_TRUE(info.triggers.empty());
        EXPECT_EQ(info.hash, "hash");
    }
}

}  // namespace
}  // namespace vorlo::pine
