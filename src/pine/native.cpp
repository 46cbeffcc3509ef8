#include "pine/native.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>

// Every line below mirrors a line of ta.mjs (SampleBuffer, Smoother, ta.sma,
// ta.rsi, bands, the crosses); keep the two in step. Values are doubles or na,
// as there; the arithmetic is the same operations in the same order, with no
// contraction into fused multiply-adds (see CMakeLists.txt): bit-equal results.

namespace vorlo::pine::native {
namespace {

// A sample buffer keeps its last kKeep samples once it holds twice that (MAX).
constexpr std::ptrdiff_t kKeep = 5001;

struct Maybe {
    double v = 0;
    bool na = true;
};
constexpr Maybe kNa{};
Maybe some(double v) {
    return Maybe{v, false};
}
// x - x is 0 only for a finite x.
Maybe finite(double v) {
    return v - v == 0 ? some(v) : kNa;
}

// SampleBuffer of a source that skips na: the samples and the bar of each.
struct Samples {
    double* v = nullptr;
    double* e = nullptr;
    std::ptrdiff_t n = 0;
    std::ptrdiff_t cap = 0;
    double ep = -1;

    void release(JSRuntime* rt) {
        js_free_rt(rt, v);
        js_free_rt(rt, e);
        v = e = nullptr;
    }

    // The indexed append of push() and Smoother.step; false when out of memory.
    bool append(JSRuntime* rt, double x, double bar) {
        if (n == cap) {
            const std::ptrdiff_t next = cap == 0 ? 64 : cap * 2;
            auto* nv = static_cast<double*>(js_realloc_rt(rt, v, sizeof(double) * next));
            if (!nv) return false;
            v = nv;
            auto* ne = static_cast<double*>(js_realloc_rt(rt, e, sizeof(double) * next));
            if (!ne) return false;
            e = ne;
            cap = next;
        }
        v[n] = x;
        e[n] = bar;
        ++n;
        ep = bar;
        if (n > 2 * kKeep) {
            std::memmove(v, v + (n - kKeep), sizeof(double) * kKeep);
            std::memmove(e, e + (n - kKeep), sizeof(double) * kKeep);
            n = kKeep;
        }
        return true;
    }

    bool push(JSRuntime* rt, Maybe x, double bar) {
        const bool same = bar == ep && n > 0;
        if (x.na) {
            if (same) {
                --n;
                ep = n ? e[n - 1] : -1;
            }
            return true;
        }
        if (same) {
            v[n - 1] = x.v;
            return true;
        }
        return append(rt, x.v, bar);
    }

    // meanOf(): the sum of each sample divided by the count, newest first,
    // four at a time in the same grouping.
    Maybe mean_of(double count) const {
        if (count < 1 || static_cast<double>(n) < count) return kNa;
        const auto len = static_cast<std::ptrdiff_t>(count);
        const std::ptrdiff_t stop = n - 1 - len;
        const double d = count * 1.5 / 1.5;
        double s = 0;
        std::ptrdiff_t j = n - 1;
        while (j - 3 > stop) {
            s = s + v[j] / d + v[j - 1] / d + v[j - 2] / d + v[j - 3] / d;
            j -= 4;
        }
        while (j > stop) {
            s += v[j] / d;
            --j;
        }
        return finite(s);
    }
};

struct Smoother {
    Samples h;
    bool ema = false;
    Maybe prev, cur;
    double ep = -1;
    double len = -1;
    double alpha = 0;
    double beta = 0;

    // False when out of memory.
    bool step(JSRuntime* rt, Maybe x, double length, double bar, Maybe& out) {
        if (!(!x.na && bar != h.ep ? h.append(rt, x.v, bar) : h.push(rt, x, bar))) return false;
        if (length != len) {
            alpha = ema ? 2 / (length + 1) : 1 / length;
            beta = 1 - alpha;
            len = length;
        }
        if (bar != ep) {
            if (ep != -1) prev = cur;
            ep = bar;
        }
        const Maybe p = prev;
        if (x.na)
            out = p;
        else if (p.na)
            out = h.mean_of(length);
        else
            out = finite(alpha * x.v + beta * p.v);
        cur = out;
        return true;
    }
};

struct Rsi {
    Maybe prev, cur;  // the source's BarCell
    double ep = -1;
    Smoother up, down;
};

// A BarCell: the value of this bar and of the bar before.
struct Cell {
    Maybe prev, cur;
    double ep = -1;

    Maybe begin(double bar) {
        if (bar != ep) {
            if (ep != -1) prev = cur;
            ep = bar;
        }
        return prev;
    }
};

struct Cross {
    Cell a, b;
};

JSClassID g_smoother_class = 0;
JSClassID g_rsi_class = 0;
JSClassID g_window_class = 0;
JSClassID g_cross_class = 0;
std::once_flag g_ids;

void finalize_smoother(JSRuntime* rt, JSValue val) {
    if (auto* s = static_cast<Smoother*>(JS_GetOpaque(val, g_smoother_class))) {
        s->h.release(rt);
        js_free_rt(rt, s);
    }
}
void finalize_rsi(JSRuntime* rt, JSValue val) {
    if (auto* s = static_cast<Rsi*>(JS_GetOpaque(val, g_rsi_class))) {
        s->up.h.release(rt);
        s->down.h.release(rt);
        js_free_rt(rt, s);
    }
}
void finalize_cross(JSRuntime* rt, JSValue val) {
    js_free_rt(rt, JS_GetOpaque(val, g_cross_class));
}
void finalize_window(JSRuntime* rt, JSValue val) {
    if (auto* s = static_cast<Samples*>(JS_GetOpaque(val, g_window_class))) {
        s->release(rt);
        js_free_rt(rt, s);
    }
}

// A number or na (null) as the callers pass them.
Maybe arg(JSValueConst v) {
    switch (JS_VALUE_GET_TAG(v)) {
        case JS_TAG_INT:
            return some(JS_VALUE_GET_INT(v));
        case JS_TAG_FLOAT64:
            return some(JS_VALUE_GET_FLOAT64(v));
        default:
            return kNa;
    }
}

// A source or multiplier as toNum() reads it: a finite number, a bool as 1 or
// 0, anything else na.
Maybe to_num(JSValueConst v) {
    switch (JS_VALUE_GET_TAG(v)) {
        case JS_TAG_INT:
            return some(JS_VALUE_GET_INT(v));
        case JS_TAG_FLOAT64:
            return finite(JS_VALUE_GET_FLOAT64(v));
        case JS_TAG_BOOL:
            return some(JS_VALUE_GET_BOOL(v) ? 1 : 0);
        default:
            return kNa;
    }
}

// Computed values leave as the engine's own arithmetic leaves them: doubles.
JSValue value(JSContext* ctx, Maybe m) {
    return m.na ? JS_NULL : __JS_NewFloat64(ctx, m.v);
}

template <class T>
JSValue make(JSContext* ctx, JSClassID id, T init) {
    JSValue obj = JS_NewObjectClass(ctx, static_cast<int>(id));
    if (JS_IsException(obj)) return obj;
    void* mem = js_malloc_rt(JS_GetRuntime(ctx), sizeof(T));
    if (!mem) {
        JS_FreeValue(ctx, obj);
        return JS_ThrowOutOfMemory(ctx);
    }
    JS_SetOpaque(obj, new (mem) T(init));
    return obj;
}

template <class T>
T* state(JSContext* ctx, JSValueConst v, JSClassID id) {
    auto* s = static_cast<T*>(JS_GetOpaque(v, id));
    if (!s) JS_ThrowTypeError(ctx, "not a native built-in state");
    return s;
}

// smoother(ema): the state of one ta.ema (true) or ta.rma (false) site.
JSValue js_smoother(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    Smoother s;
    s.ema = argc > 0 && JS_ToBool(ctx, argv[0]) > 0;
    return make(ctx, g_smoother_class, s);
}

// smooth(state, x, length, bar): Smoother.step.
JSValue js_smooth(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    if (argc < 4) return JS_ThrowTypeError(ctx, "smooth: four arguments");
    auto* s = state<Smoother>(ctx, argv[0], g_smoother_class);
    if (!s) return JS_EXCEPTION;
    Maybe out;
    if (!s->step(JS_GetRuntime(ctx), to_num(argv[1]), arg(argv[2]).v, arg(argv[3]).v, out))
        return JS_ThrowOutOfMemory(ctx);
    return value(ctx, out);
}

JSValue js_rsi_state(JSContext* ctx, JSValueConst, int, JSValueConst*) {
    return make(ctx, g_rsi_class, Rsi{});
}

// rsi(state, x, length or na, bar): ta.rsi from its source on.
JSValue js_rsi(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    if (argc < 4) return JS_ThrowTypeError(ctx, "rsi: four arguments");
    auto* s = state<Rsi>(ctx, argv[0], g_rsi_class);
    if (!s) return JS_EXCEPTION;
    const Maybe x = to_num(argv[1]);
    const Maybe len = arg(argv[2]);
    const double bar = arg(argv[3]).v;
    if (bar != s->ep) {
        if (s->ep != -1) s->prev = s->cur;
        s->ep = bar;
    }
    const Maybe p = s->prev;
    s->cur = x;
    if (len.na) return JS_NULL;
    const Maybe ch = x.na || p.na ? kNa : some(x.v - p.v);
    JSRuntime* rt = JS_GetRuntime(ctx);
    Maybe u, d;
    if (!s->up.step(rt, ch.na ? kNa : some(ch.v > 0 ? ch.v : 0), len.v, bar, u) ||
        !s->down.step(rt, ch.na ? kNa : some(-ch.v > 0 ? -ch.v : 0), len.v, bar, d))
        return JS_ThrowOutOfMemory(ctx);
    if (u.na || d.na) return JS_NULL;
    if (d.v == 0) return JS_NewInt32(ctx, 100);
    if (u.v == 0) return JS_NewInt32(ctx, 0);
    return value(ctx, finite(100 - 100 / (1 + u.v / d.v)));
}

JSValue js_window(JSContext* ctx, JSValueConst, int, JSValueConst*) {
    return make(ctx, g_window_class, Samples{});
}

// sma(state, x, length or na, bar): ta.sma.
JSValue js_sma(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    if (argc < 4) return JS_ThrowTypeError(ctx, "sma: four arguments");
    auto* s = state<Samples>(ctx, argv[0], g_window_class);
    if (!s) return JS_EXCEPTION;
    if (!s->push(JS_GetRuntime(ctx), to_num(argv[1]), arg(argv[3]).v))
        return JS_ThrowOutOfMemory(ctx);
    const Maybe len = arg(argv[2]);
    return len.na ? JS_NULL : value(ctx, s->mean_of(len.v));
}

// bands(state, x, length or na, mult or na, bar, out or null): ta.bb's basis,
// upper and lower band, into `out` or a new list.
JSValue js_bands(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    if (argc < 6) return JS_ThrowTypeError(ctx, "bands: six arguments");
    auto* s = state<Samples>(ctx, argv[0], g_window_class);
    if (!s) return JS_EXCEPTION;
    if (!s->push(JS_GetRuntime(ctx), to_num(argv[1]), arg(argv[4]).v))
        return JS_ThrowOutOfMemory(ctx);
    const Maybe len = arg(argv[2]);
    const Maybe mult = to_num(argv[3]);
    Maybe r[3];
    const Maybe basis = len.na || mult.na ? kNa : s->mean_of(len.v);
    if (!basis.na) {
        // A buffer that skips na holds no na, so its window is its last len samples.
        std::ptrdiff_t j = s->n - 1;
        const std::ptrdiff_t stop = j - static_cast<std::ptrdiff_t>(len.v);
        double sum = 0;
        while (j > stop) {
            const double d = s->v[j] - basis.v;
            double dd = d * d;
            if (dd <= 2e-20 && d <= 1e-10 && d >= -1e-10) dd = 0;
            sum += dd;
            --j;
        }
        const double q = sum / (len.v * 1.5 / 1.5);
        if (q - q == 0) {
            const double dev = std::sqrt(q);
            r[0] = basis;
            r[1] = finite(basis.v + mult.v * dev);
            r[2] = finite(basis.v - mult.v * dev);
        }
    }
    const bool fresh = JS_IsNull(argv[5]) || JS_IsUndefined(argv[5]);
    JSValue out = fresh ? JS_NewArray(ctx) : JS_DupValue(ctx, argv[5]);
    if (JS_IsException(out)) return out;
    for (uint32_t i = 0; i < 3; ++i) {
        if (JS_SetPropertyUint32(ctx, out, i, value(ctx, r[i])) < 0) {
            JS_FreeValue(ctx, out);
            return JS_EXCEPTION;
        }
    }
    return out;
}

struct Function {
    const char* name;
    JSCFunction* fn;
    int length;
};
JSValue js_cross_state(JSContext* ctx, JSValueConst, int, JSValueConst*) {
    return make(ctx, g_cross_class, Cross{});
}

// cross(state, x, y, bar, kind): ta.crossover (0), ta.crossunder (1) or ta.cross (2).
JSValue js_cross(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    if (argc < 5) return JS_ThrowTypeError(ctx, "cross: five arguments");
    auto* s = state<Cross>(ctx, argv[0], g_cross_class);
    if (!s) return JS_EXCEPTION;
    const Maybe x = to_num(argv[1]);
    const Maybe y = to_num(argv[2]);
    const double bar = arg(argv[3]).v;
    const int kind = JS_VALUE_GET_TAG(argv[4]) == JS_TAG_INT ? JS_VALUE_GET_INT(argv[4]) : 2;
    const Maybe px = s->a.begin(bar);
    s->a.cur = x;
    const Maybe py = s->b.begin(bar);
    s->b.cur = y;
    if (x.na || y.na || px.na || py.na) return JS_FALSE;
    const bool over = x.v > y.v && px.v <= py.v;
    const bool under = x.v < y.v && px.v >= py.v;
    return JS_NewBool(ctx, kind == 0 ? over : kind == 1 ? under : over || under);
}

const Function kFunctions[] = {
    {"smoother", js_smoother, 1},
    {"smooth", js_smooth, 4},
    {"rsiState", js_rsi_state, 0},
    {"rsi", js_rsi, 4},
    {"window", js_window, 0},
    {"bands", js_bands, 6},
    {"crossState", js_cross_state, 0},
    {"cross", js_cross, 5},
    {"sma", js_sma, 4},
};

}  // namespace

bool install(JSContext* ctx) {
    std::call_once(g_ids, [] {
        JS_NewClassID(&g_smoother_class);
        JS_NewClassID(&g_rsi_class);
        JS_NewClassID(&g_window_class);
        JS_NewClassID(&g_cross_class);
    });
    JSRuntime* rt = JS_GetRuntime(ctx);
    const JSClassDef defs[] = {{"PineSmoother", finalize_smoother, nullptr, nullptr, nullptr},
                               {"PineRsi", finalize_rsi, nullptr, nullptr, nullptr},
                               {"PineWindow", finalize_window, nullptr, nullptr, nullptr},
                               {"PineCross", finalize_cross, nullptr, nullptr, nullptr}};
    const JSClassID ids[] = {g_smoother_class, g_rsi_class, g_window_class, g_cross_class};
    for (int i = 0; i < 4; ++i) {
        if (!JS_IsRegisteredClass(rt, ids[i]) && JS_NewClass(rt, ids[i], &defs[i]) < 0)
            return false;
    }
    JSValue obj = JS_NewObject(ctx);
    if (JS_IsException(obj)) return false;
    for (const auto& f : kFunctions) {
        JSValue fn = JS_NewCFunction(ctx, f.fn, f.name, f.length);
        if (JS_IsException(fn) || JS_SetPropertyStr(ctx, obj, f.name, fn) < 0) {
            JS_FreeValue(ctx, obj);
            return false;
        }
    }
    JSValue global = JS_GetGlobalObject(ctx);
    const int set = JS_SetPropertyStr(ctx, global, "PineNative", obj);  // takes obj
    JS_FreeValue(ctx, global);
    return set >= 0;
}

}  // namespace vorlo::pine::native
