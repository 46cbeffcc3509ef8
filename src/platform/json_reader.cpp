#include "platform/json_reader.h"

#include <cmath>
#include <limits>

namespace vorlo::json {

namespace {

std::string float_text(double d) {
    // The reader's own float rendering: integral values keep ".0".
    Json j = d;
    return j.dump();
}

template <class U>
Status read_unsigned(const Ctx& c, const Value& v, U& out, std::string_view name) {
    if (v.type == Type::UInt) {
        if (v.u > std::numeric_limits<U>::max()) return c.invalid_value(v, name);
        out = static_cast<U>(v.u);
        return {};
    }
    if (v.type == Type::Int) return c.invalid_value(v, name);
    return c.invalid_type(v, name);
}

template <class S>
Status read_signed(const Ctx& c, const Value& v, S& out, std::string_view name) {
    if (v.type == Type::UInt) {
        if (v.u > static_cast<uint64_t>(std::numeric_limits<S>::max()))
            return c.invalid_value(v, name);
        out = static_cast<S>(v.u);
        return {};
    }
    if (v.type == Type::Int) {
        if (v.i < std::numeric_limits<S>::min() || v.i > std::numeric_limits<S>::max())
            return c.invalid_value(v, name);
        out = static_cast<S>(v.i);
        return {};
    }
    return c.invalid_type(v, name);
}

}  // namespace

std::string Ctx::at(const Value& v) const {
    if (source_ != Source::Text) return {};
    auto [l, col] = line_col(text_, v.end);
    return " at line " + std::to_string(l) + " column " + std::to_string(col);
}

Err Ctx::invalid_type(const Value& v, std::string_view expected) const {
    return fail("invalid type: " + unexpected(v) + ", expected " + std::string(expected), v);
}

Err Ctx::invalid_value(const Value& v, std::string_view expected) const {
    return fail("invalid value: " + unexpected(v) + ", expected " + std::string(expected), v);
}

Err Ctx::invalid_length(size_t n, std::string_view expected, const Value& near) const {
    return fail("invalid length " + std::to_string(n) + ", expected " + std::string(expected),
                near);
}

std::string unexpected(const Value& v) {
    switch (v.type) {
        case Type::Null:
            return "null";
        case Type::Bool:
            return std::string("boolean `") + (v.b ? "true" : "false") + "`";
        case Type::Int:
            return "integer `" + std::to_string(v.i) + "`";
        case Type::UInt:
            return "integer `" + std::to_string(v.u) + "`";
        case Type::Double:
            return "floating point `" + float_text(v.d) + "`";
        case Type::String:
            return "string " + Json(v.s).dump();
        case Type::Array:
            return "sequence";
        case Type::Object:
            return "map";
    }
    return "value";
}

std::string expected_list(std::span<const std::string_view> names) {
    auto q = [](std::string_view n) { return "`" + std::string(n) + "`"; };
    if (names.empty()) return "no variants";
    if (names.size() == 1) return q(names[0]);
    if (names.size() == 2) return q(names[0]) + " or " + q(names[1]);
    std::string out = "one of ";
    for (size_t k = 0; k < names.size(); ++k) {
        if (k) out += ", ";
        out += q(names[k]);
    }
    return out;
}

Result<size_t> read_enum_index(const Ctx& c, const Value& v,
                               std::span<const std::string_view> names) {
    const std::string* text = nullptr;
    const Value* at = &v;
    if (v.is_string()) {
        text = &v.s;
    } else if (v.is_object()) {
        if (v.members.size() != 1) {
            if (c.source() == Source::Text) return c.fail("expected value", v);
            return c.invalid_value(v, "map with a single key");
        }
        const auto& [k, inner] = v.members.front();
        if (!inner.is_null()) return c.invalid_type(inner, "unit");
        text = &k;
        at = &inner;
    } else {
        if (c.source() == Source::Text) return c.fail("expected value", v);
        return c.invalid_type(v, "string or map");
    }
    for (size_t k = 0; k < names.size(); ++k)
        if (names[k] == *text) return k;
    return c.fail("unknown variant `" + *text + "`, expected " + expected_list(names), *at);
}

Status read_value(const Ctx& c, const Value& v, bool& out) {
    if (v.type != Type::Bool) return c.invalid_type(v, "a boolean");
    out = v.b;
    return {};
}
Status read_value(const Ctx& c, const Value& v, uint8_t& out) {
    return read_unsigned(c, v, out, "u8");
}
Status read_value(const Ctx& c, const Value& v, uint16_t& out) {
    return read_unsigned(c, v, out, "u16");
}
Status read_value(const Ctx& c, const Value& v, uint32_t& out) {
    return read_unsigned(c, v, out, "u32");
}
Status read_value(const Ctx& c, const Value& v, uint64_t& out) {
    return read_unsigned(c, v, out, "u64");
}
Status read_value(const Ctx& c, const Value& v, int32_t& out) {
    return read_signed(c, v, out, "i32");
}
Status read_value(const Ctx& c, const Value& v, int64_t& out) {
    return read_signed(c, v, out, "i64");
}

Status read_value(const Ctx& c, const Value& v, double& out) {
    if (!v.is_number()) return c.invalid_type(v, "f64");
    out = v.as_double();
    return {};
}

Status read_value(const Ctx& c, const Value& v, std::string& out) {
    if (!v.is_string()) return c.invalid_type(v, "a string");
    out = v.s;
    return {};
}

Status read_value(const Ctx&, const Value& v, Value& out) {
    out = v;
    return {};
}

ObjectReader::ObjectReader(const Ctx& c, const Value& v, std::string_view what)
    : c_(c), v_(v), what_(what), expected_("struct " + std::string(what)) {}

bool ObjectReader::seen(std::string_view key) const {
    for (const auto& f : fields_)
        if (f.key == key) return f.seen;
    return false;
}

Status ObjectReader::finish() {
    if (v_.is_object()) {
        for (const auto& [k, val] : v_.members) {
            Field* f = nullptr;
            for (auto& x : fields_)
                if (x.key == k) f = &x;
            if (!f) continue;  // unknown members are skipped
            if (f->seen) return c_.fail("duplicate field `" + k + "`", val);
            f->seen = true;
            VORLO_TRY(f->fn(c_, val));
        }
        for (const auto& f : fields_)
            if (f.need == Need::Required && !f.seen)
                return c_.fail("missing field `" + std::string(f.key) + "`", v_);
        return {};
    }
    if (v_.is_array() && array_min_) {
        std::string len_text =
            "struct " + what_ + " with " + std::to_string(fields_.size()) + " elements";
        for (size_t k = 0; k < fields_.size(); ++k) {
            if (k >= v_.items.size()) {
                if (k < *array_min_) return c_.invalid_length(k, len_text, v_);
                break;
            }
            fields_[k].seen = true;
            VORLO_TRY(fields_[k].fn(c_, v_.items[k]));
        }
        if (v_.items.size() > fields_.size())
            return c_.invalid_length(v_.items.size(), "fewer elements in array", v_);
        return {};
    }
    return c_.invalid_type(v_, expected_);
}

}  // namespace vorlo::json
