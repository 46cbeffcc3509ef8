#include "pine/pine.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <exception>

#include "pine/runtime.h"
#include "platform/crypto.h"

namespace vorlo::pine {
namespace {

CompileInfo failed_compile(PineErrorInfo error, std::string hash) {
    CompileInfo info;
    info.ok = false;
    info.error = std::move(error);
    info.hash = std::move(hash);
    return info;
}

bool finite_bar(const PineBar& b) {
    return std::isfinite(b.o) && std::isfinite(b.h) && std::isfinite(b.l) && std::isfinite(b.c) &&
           std::isfinite(b.v);
}

}  // namespace

CompileInfo compile_info_from_reply(std::string_view reply_text, std::string hash) {
    auto reply = host::read_compile_reply(reply_text);
    if (!reply) return failed_compile(host::reply_error(reply.error()), std::move(hash));
    CompileInfo info;
    info.ok = reply->ok;
    info.error = std::move(reply->error);
    info.title = std::move(reply->title);
    info.overlay = reply->overlay;
    info.inputs = std::move(reply->inputs);
    info.triggers = std::move(reply->triggers);
    info.hash = std::move(hash);
    return info;
}

CompileInfo compile(Runtime& rt, std::string_view source) {
    std::string hash = crypto::sha256_hex(source);
    auto r = runtime::call(rt, runtime::Entry::Compile, source);
    if (auto* err = std::get_if<PineErrorInfo>(&r))
        return failed_compile(std::move(*err), std::move(hash));
    return compile_info_from_reply(std::get<std::string>(r), std::move(hash));
}

namespace {

// Shortest text that reads back as the same double; bars are finite by then. A negative zero
// keeps its fraction, or some readers take it for the integer 0.
void append_number(std::string& out, double x) {
    if (x == 0 && std::signbit(x)) {
        out += "-0.0";
        return;
    }
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, x);
    out.append(buf, r.ptr);
}

void append_number(std::string& out, uint64_t x) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, x);
    out.append(buf, r.ptr);
}

// Invalid UTF-8 in a stored script must not stop the run; the engine sees U+FFFD.
std::string json_text(const Json& j) {
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

// Written by hand rather than through a Json tree: the bars are most of a run's request, and the
// tree costs more than the engine's whole parse of the text.
std::string run_request_text(std::string_view source, const std::vector<PineBar>& bars,
                             const Json& inputs, std::string_view symbol, uint64_t interval_ms) {
    std::string out;
    out.reserve(source.size() + bars.size() * 128 + 256);
    out += "{\"source\":";
    out += json_text(Json(std::string(source)));
    out += ",\"bars\":[";
    for (size_t i = 0; i < bars.size(); ++i) {
        const PineBar& b = bars[i];
        out += i == 0 ? "{\"t\":" : ",{\"t\":";
        append_number(out, b.t);
        out += ",\"o\":";
        append_number(out, b.o);
        out += ",\"h\":";
        append_number(out, b.h);
        out += ",\"l\":";
        append_number(out, b.l);
        out += ",\"c\":";
        append_number(out, b.c);
        out += ",\"v\":";
        append_number(out, b.v);
        out += '}';
    }
    out += "],\"inputs\":";
    out += json_text(inputs);
    out += ",\"symbol\":";
    out += json_text(Json(std::string(symbol)));
    out += ",\"intervalMs\":";
    if (interval_ms == 0)
        out += "null";
    else
        append_number(out, interval_ms);
    out += ",\"wallMs\":";
    out += std::to_string(runtime::kRunBudgetMs);
    out += '}';
    return out;
}

RunVerdict verdict_from_reply(std::string_view reply_text, uint64_t elapsed_ms) {
    auto reply = host::read_run_reply(reply_text);
    if (!reply) return host::reply_error(reply.error());
    if (reply->ok && reply->run) {
        RunSuccess s;
        s.fired = std::move(reply->run->fired);
        s.bars = reply->run->bars;
        s.numeric_inputs = std::move(reply->run->numeric_inputs);
        s.elapsed_ms = elapsed_ms;
        return s;
    }
    if (reply->error) {
        PineErrorInfo e = std::move(*reply->error);
        if (e.kind == "runtime" && e.message.find("out of memory") != std::string::npos)
            e.kind = "limit";
        return e;
    }
    return host_error("runtime", "Pine runner: engine reply without a result");
}

RunVerdict run_last_bar(Runtime& rt, std::string_view source, const std::vector<PineBar>& bars,
                        const Json& inputs, std::string_view symbol, uint64_t interval_ms) {
    for (size_t i = 0; i < bars.size(); ++i) {
        if (!finite_bar(bars[i])) {
            return host_error("runtime",
                              "Bar " + std::to_string(i) + " has a missing or non-finite value");
        }
    }
    auto started = std::chrono::steady_clock::now();
    // The request without its bars; they follow as doubles.
    std::string request = run_request_text(source, {}, inputs, symbol, interval_ms);
    std::vector<double> packed;
    packed.reserve(bars.size() * 6);
    for (const PineBar& b : bars)
        packed.insert(packed.end(), {static_cast<double>(b.t), b.o, b.h, b.l, b.c, b.v});
    auto r = runtime::call_run(rt, request, packed);
    if (auto* err = std::get_if<PineErrorInfo>(&r)) return std::move(*err);
    auto elapsed = std::chrono::steady_clock::now() - started;
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    uint64_t ms = static_cast<uint64_t>(ns / 1000000000) * 1000 +
                  static_cast<uint64_t>(ns % 1000000000) / 1000000;
    return verdict_from_reply(std::get<std::string>(r), ms);
}

Result<Json> pine_compile_command(Runtime& rt, const std::string& source) {
    if (source.size() > kMaxCompileCommandBytes) return Err{err_code("pineScriptTooLarge", "500")};
    try {
        return to_json(compile(rt, source));
    } catch (const std::exception&) {
        return Err{"pineCompileFailed"};
    }
}

}  // namespace vorlo::pine
