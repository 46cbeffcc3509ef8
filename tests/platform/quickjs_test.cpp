#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

extern "C" {
#include <quickjs.h>
}

namespace {

struct Deadline {
    std::chrono::steady_clock::time_point at;
};

int interrupt(JSRuntime*, void* opaque) {
    return std::chrono::steady_clock::now() > static_cast<Deadline*>(opaque)->at ? 1 : 0;
}

std::string eval_error(JSContext* ctx, const char* src) {
    JSValue v = JS_Eval(ctx, src, std::strlen(src), "<test>", JS_EVAL_TYPE_GLOBAL);
    std::string out;
    if (JS_IsException(v)) {
        JSValue e = JS_GetException(ctx);
        const char* s = JS_ToCString(ctx, e);
        out = s ? s : "?";
        JS_FreeCString(ctx, s);
        JS_FreeValue(ctx, e);
    }
    JS_FreeValue(ctx, v);
    return out;
}

}  // namespace

TEST(QuickJs, EvaluatesUnderMemoryAndTimeLimits) {
    JSRuntime* rt = JS_NewRuntime();
    JS_SetMemoryLimit(rt, 16 * 1024 * 1024);
    Deadline d{std::chrono::steady_clock::now() + std::chrono::milliseconds(200)};
    JS_SetInterruptHandler(rt, interrupt, &d);
    JSContext* ctx = JS_NewContext(rt);

    const char* ok = "[1,2,3].map(x => x * 2).join(',')";
    JSValue v = JS_Eval(ctx, ok, std::strlen(ok), "<test>", JS_EVAL_TYPE_GLOBAL);
    const char* s = JS_ToCString(ctx, v);
    EXPECT_STREQ(s, "2,4,6");
    JS_FreeCString(ctx, s);
    JS_FreeValue(ctx, v);

    EXPECT_NE(eval_error(ctx, "let a = []; for (;;) a.push(new Array(1e5).fill(1));")
                  .find("out of memory"),
              std::string::npos);
    EXPECT_NE(eval_error(ctx, "for (;;) {}").find("interrupted"), std::string::npos);

    JS_FreeContext(ctx);
    JS_FreeRuntime(rt);
}
