#include "pine/runtime.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <span>

#include <quickjs.h>

#include "pine/interpreter_bytecode.h"
#include "pine/native.h"
#include "platform/numeric_locale.h"

namespace vorlo::pine::runtime {
namespace {

struct Interrupt {
    std::shared_ptr<std::atomic<bool>> fired = std::make_shared<std::atomic<bool>>(false);
    std::chrono::steady_clock::time_point deadline;
};

int on_interrupt(JSRuntime*, void* opaque) {
    auto* in = static_cast<Interrupt*>(opaque);
    if (std::chrono::steady_clock::now() > in->deadline) {
        in->fired->store(true);
        return 1;
    }
    return 0;
}

std::string c_string(JSContext* ctx, JSValueConst v) {
    size_t len = 0;
    const char* p = JS_ToCStringLen(ctx, &len, v);
    if (!p) return "exception";
    std::string s(p, len);
    JS_FreeCString(ctx, p);
    return s;
}

// The pending exception as the error text of the call.
std::string exception_text(JSContext* ctx) {
    JSValue exc = JS_GetException(ctx);
    std::string text;
    if (JS_IsError(ctx, exc)) {
        JSValue msg = JS_GetPropertyStr(ctx, exc, "message");
        if (JS_IsString(msg)) {
            text = c_string(ctx, msg);
            JSValue name = JS_GetPropertyStr(ctx, exc, "name");
            // Exhausted recursion inside the engine is the script's nesting limit.
            std::string n = JS_IsString(name) ? c_string(ctx, name) : std::string();
            if ((n == "InternalError" && text.find("stack overflow") != std::string::npos) ||
                n == "RangeError") {
                text = "\x01" + text;
            }
            JS_FreeValue(ctx, name);
        } else {
            text = "exception";
        }
        JS_FreeValue(ctx, msg);
    } else {
        text = c_string(ctx, exc);
    }
    JS_FreeValue(ctx, exc);
    return text;
}

CallResult engine_failure(std::string text) {
    if (!text.empty() && text[0] == '\x01') {
        return host_error("limit", "Script is nested too deeply to evaluate");
    }
    return host_error("runtime", "Pine engine: " + text);
}

// Either script text or engine bytecode of a script; bytecode wins when given.
struct Program {
    std::string_view text;
    std::span<const uint8_t> bytecode;
    Helpers helpers = Helpers::Script;
};

JSValue load_program(JSContext* ctx, const Program& program) {
    if (!program.bytecode.empty()) {
        JSValue fn = JS_ReadObject(ctx, program.bytecode.data(), program.bytecode.size(),
                                   JS_READ_OBJ_BYTECODE);
        if (JS_IsException(fn)) return fn;
        return JS_EvalFunction(ctx, fn);  // takes ownership of fn
    }
    // The engine's parser reads up to a terminating NUL.
    std::string source(program.text);
    return JS_Eval(ctx, source.c_str(), source.size(), "<pine>",
                   JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_STRICT);
}

CallResult invoke(JSContext* ctx, Entry entry, std::string_view argument,
                  std::optional<std::span<const double>> bars, const Program& program) {
    if (program.helpers == Helpers::Native && !native::install(ctx))
        return engine_failure("the native built-ins could not be installed");
    JSValue r = load_program(ctx, program);
    if (JS_IsException(r)) return engine_failure(exception_text(ctx));
    JS_FreeValue(ctx, r);

    JSValue global = JS_GetGlobalObject(ctx);
    JSValue host = JS_GetPropertyStr(ctx, global, "PineHost");
    JS_FreeValue(ctx, global);
    if (JS_IsException(host)) return engine_failure(exception_text(ctx));
    if (!JS_IsObject(host)) {
        JS_FreeValue(ctx, host);
        return engine_failure("PineHost is not defined");
    }
    const char* name = entry == Entry::Compile ? "compile"
                       : entry == Entry::Run   ? "run"
                                               : "outputs";
    JSValue fn = JS_GetPropertyStr(ctx, host, name);
    if (JS_IsException(fn)) {
        JS_FreeValue(ctx, host);
        return engine_failure(exception_text(ctx));
    }
    if (!JS_IsFunction(ctx, fn)) {
        JS_FreeValue(ctx, fn);
        JS_FreeValue(ctx, host);
        return engine_failure(std::string("PineHost.") + name + " is not a function");
    }
    JSValue args[2] = {JS_NewStringLen(ctx, argument.data(), argument.size()), JS_UNDEFINED};
    int argc = 1;
    if (bars && !JS_IsException(args[0])) {
        // Copied in one piece: reading the same bars as JSON text costs the
        // engine a fifth of a run.
        static const double kNone = 0;
        const double* from = bars->empty() ? &kNone : bars->data();
        args[1] =
            JS_NewArrayBufferCopy(ctx, reinterpret_cast<const uint8_t*>(from), bars->size_bytes());
        argc = 2;
    }
    if (JS_IsException(args[0]) || JS_IsException(args[1])) {
        JS_FreeValue(ctx, args[0]);
        JS_FreeValue(ctx, args[1]);
        JS_FreeValue(ctx, fn);
        JS_FreeValue(ctx, host);
        return engine_failure(exception_text(ctx));
    }
    JSValue res = JS_Call(ctx, fn, host, argc, args);
    JS_FreeValue(ctx, args[0]);
    JS_FreeValue(ctx, args[1]);
    JS_FreeValue(ctx, fn);
    JS_FreeValue(ctx, host);
    if (JS_IsException(res)) return engine_failure(exception_text(ctx));
    if (!JS_IsString(res)) {
        JS_FreeValue(ctx, res);
        return engine_failure("the reply is not a string");
    }
    size_t len = 0;
    const char* p = JS_ToCStringLen(ctx, &len, res);
    JS_FreeValue(ctx, res);
    if (!p) return engine_failure(exception_text(ctx));
    std::string out(p, len);
    JS_FreeCString(ctx, p);
    return out;
}

CallResult run_engine(Entry entry, std::string_view argument,
                      std::optional<std::span<const double>> bars, const Program& program,
                      int interrupt_after_ms) {
    // The engine parses and prints numbers through the C library.
    CLocaleScope c_numbers;
    JSRuntime* rt = JS_NewRuntime();
    if (!rt) return host_error("runtime", "QuickJS runtime: out of memory");
    JS_SetMemoryLimit(rt, kMemoryLimitBytes);
    JS_SetMaxStackSize(rt, kEngineStackBytes);
    Interrupt in;
    in.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(interrupt_after_ms);
    JS_SetInterruptHandler(rt, on_interrupt, &in);

    CallResult result;
    JSContext* ctx = JS_NewContext(rt);
    if (!ctx) {
        result = host_error("runtime", "QuickJS context: out of memory");
    } else {
        result = invoke(ctx, entry, argument, bars, program);
        JS_FreeContext(ctx);
    }
    JS_FreeRuntime(rt);
    if (in.fired->load()) {
        result = host_error("limit", "Run stopped: wall time limit of " +
                                         std::to_string(kRunBudgetMs) + " ms exceeded");
    }
    return result;
}

CallResult run_on_thread(Runtime& rt, Entry entry, std::string_view argument,
                         std::optional<std::span<const double>> bars, const Program& program,
                         int interrupt_after_ms) {
    auto permit = rt.engine_permit();
    CallResult result;
    bool panicked = false;
    auto started = rt.run_with_stack("pine-quickjs", kThreadStackBytes, [&] {
        try {
            result = run_engine(entry, argument, bars, program, interrupt_after_ms);
        } catch (...) {
            panicked = true;
        }
    });
    if (!started)
        return host_error("runtime", "Pine runner thread failed to start: " + started.error());
    if (panicked) return host_error("runtime", "Pine runner thread panicked");
    return result;
}

}  // namespace

CallResult call(Runtime& rt, Entry entry, std::string_view argument, Helpers helpers) {
    return run_on_thread(rt, entry, argument, std::nullopt,
                         Program{{}, interpreter_bytecode(), helpers}, kInterruptAfterMs);
}

CallResult call_run(Runtime& rt, std::string_view request, std::span<const double> bars) {
    return run_on_thread(rt, Entry::Run, request, bars,
                         Program{{}, interpreter_bytecode(), Helpers::Native}, kInterruptAfterMs);
}

CallResult call_program(Runtime& rt, Entry entry, std::string_view argument,
                        std::string_view program, int interrupt_after_ms) {
    return run_on_thread(rt, entry, argument, std::nullopt, Program{program, {}},
                         interrupt_after_ms);
}

CallResult call_here(Entry entry, std::string_view argument, std::string_view program,
                     int interrupt_after_ms) {
    return run_engine(entry, argument, std::nullopt, Program{program, {}}, interrupt_after_ms);
}

}  // namespace vorlo::pine::runtime
