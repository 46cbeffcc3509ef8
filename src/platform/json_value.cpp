#include "platform/json_value.h"

#include <cmath>
#include <optional>

#include "platform/secret_string.h"

namespace vorlo::json {

double Value::as_double() const {
    switch (type) {
        case Type::Int:
            return static_cast<double>(i);
        case Type::UInt:
            return static_cast<double>(u);
        case Type::Double:
            return d;
        default:
            return std::nan("");
    }
}

const Value* Value::find(std::string_view key) const {
    for (const auto& [k, v] : members)
        if (k == key) return &v;
    return nullptr;
}

Value Value::string(std::string v) {
    Value out;
    out.type = Type::String;
    out.s = std::move(v);
    return out;
}
Value Value::number(double v) {
    Value out;
    out.type = Type::Double;
    out.d = v;
    return out;
}
Value Value::integer(int64_t v) {
    Value out;
    if (v < 0) {
        out.type = Type::Int;
        out.i = v;
    } else {
        out.type = Type::UInt;
        out.u = static_cast<uint64_t>(v);
    }
    return out;
}
Value Value::boolean(bool v) {
    Value out;
    out.type = Type::Bool;
    out.b = v;
    return out;
}

namespace {

// Counts how far the lexer has read, so each SAX event knows where its
// value ended.
struct CountingIter {
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;
    const char* p = nullptr;
    const char* base = nullptr;
    size_t* furthest = nullptr;
    reference operator*() const {
        size_t off = static_cast<size_t>(p - base) + 1;
        if (off > *furthest) *furthest = off;
        return *p;
    }
    CountingIter& operator++() {
        ++p;
        return *this;
    }
    CountingIter operator++(int) {
        auto t = *this;
        ++p;
        return t;
    }
    bool operator==(const CountingIter& o) const { return p == o.p; }
    bool operator!=(const CountingIter& o) const { return p != o.p; }
};

class Builder : public nlohmann::json_sax<Json> {
  public:
    Builder(unsigned max_depth, const size_t* furthest)
        : max_depth_(max_depth), furthest_(furthest) {}

    bool null() override { return put(Value{}); }
    bool boolean(bool v) override { return put(Value::boolean(v)); }
    bool number_integer(number_integer_t v) override { return put(Value::integer(v)); }
    bool number_unsigned(number_unsigned_t v) override {
        Value x;
        x.type = Type::UInt;
        x.u = v;
        return put(std::move(x));
    }
    bool number_float(number_float_t v, const string_t&) override { return put(Value::number(v)); }
    bool string(string_t& v) override { return put(Value::string(std::move(v))); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(Type::Object); }
    bool key(string_t& k) override {
        keys_.push_back(std::move(k));
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Type::Array); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& e) override {
        error_pos_ = position;
        at_eof = std::string_view(e.what()).find("end of input") != std::string_view::npos;
        return false;
    }

    std::optional<Value> root;
    std::optional<size_t> error_pos_;
    bool too_deep = false;
    bool at_eof = false;

  private:
    bool open(Type t) {
        if (stack_.size() >= max_depth_) {
            too_deep = true;
            return false;
        }
        Value v;
        v.type = t;
        stack_.push_back(std::move(v));
        return true;
    }
    bool close() {
        Value v = std::move(stack_.back());
        stack_.pop_back();
        return put(std::move(v));
    }
    bool put(Value v) {
        v.end = static_cast<uint32_t>(*furthest_);
        if (stack_.empty()) {
            root = std::move(v);
            return true;
        }
        Value& top = stack_.back();
        if (top.type == Type::Array) {
            top.items.push_back(std::move(v));
        } else {
            top.members.emplace_back(std::move(keys_.back()), std::move(v));
            keys_.pop_back();
        }
        return true;
    }

    unsigned max_depth_;
    const size_t* furthest_;
    std::vector<Value> stack_;
    std::vector<std::string> keys_;
};

std::string at_text(std::string_view text, size_t off) {
    auto [l, c] = line_col(text, static_cast<uint32_t>(off));
    return " at line " + std::to_string(l) + " column " + std::to_string(c);
}

}  // namespace

std::pair<uint32_t, uint32_t> line_col(std::string_view text, uint32_t offset) {
    uint32_t line = 1, col = 0;
    size_t n = std::min<size_t>(offset, text.size());
    for (size_t k = 0; k < n; ++k) {
        if (text[k] == '\n') {
            ++line;
            col = 0;
        } else {
            ++col;
        }
    }
    return {line, col};
}

Result<Value> parse(std::string_view text, unsigned max_depth) {
    size_t furthest = 0;
    Builder b(max_depth, &furthest);
    CountingIter first{text.data(), text.data(), &furthest};
    CountingIter last{text.data() + text.size(), text.data(), &furthest};
    // Comments are not JSON: strict, ignore_comments = false.
    bool ok = Json::sax_parse(first, last, &b, nlohmann::detail::input_format_t::json, true, false);
    // The lexer takes a NUL byte for the end of input, so a parse can succeed
    // with text left over. Only a parse that read every byte, the last of
    // them not a NUL, consumed the text.
    const bool stopped_early =
        furthest < text.size() || (furthest > 0 && text[furthest - 1] == '\0');
    if (ok && b.root && !stopped_early) return std::move(*b.root);
    if (b.too_deep) return Err{"recursion limit exceeded" + at_text(text, furthest)};
    // The lexer's position already counts the offending character.
    size_t pos = b.error_pos_.value_or(furthest);
    if (b.root) return Err{"trailing characters" + at_text(text, pos)};
    if (b.at_eof && !stopped_early)
        return Err{"EOF while parsing a value" + at_text(text, text.size())};
    return Err{"expected value" + at_text(text, pos)};
}

Value from_json(const Json& j) {
    Value v;
    switch (j.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            break;
        case Json::value_t::boolean:
            v = Value::boolean(j.get<bool>());
            break;
        case Json::value_t::number_integer:
            v = Value::integer(j.get<int64_t>());
            break;
        case Json::value_t::number_unsigned:
            v.type = Type::UInt;
            v.u = j.get<uint64_t>();
            break;
        case Json::value_t::number_float:
            v = Value::number(j.get<double>());
            break;
        case Json::value_t::string:
            v = Value::string(j.get<std::string>());
            break;
        case Json::value_t::array:
            v.type = Type::Array;
            for (const auto& e : j) v.items.push_back(from_json(e));
            break;
        case Json::value_t::object:
            v.type = Type::Object;
            for (auto it = j.begin(); it != j.end(); ++it)
                v.members.emplace_back(it.key(), from_json(it.value()));
            break;
        case Json::value_t::binary:
            break;
    }
    return v;
}

Json to_json(const Value& v) {
    switch (v.type) {
        case Type::Null:
            return nullptr;
        case Type::Bool:
            return v.b;
        case Type::Int:
            return v.i;
        case Type::UInt:
            return v.u;
        case Type::Double:
            return v.d;
        case Type::String:
            return v.s;
        case Type::Array: {
            Json a = Json::array();
            for (const auto& e : v.items) a.push_back(to_json(e));
            return a;
        }
        case Type::Object: {
            Json o = Json::object();
            for (const auto& [k, e] : v.members) o[k] = to_json(e);
            return o;
        }
    }
    return nullptr;
}

void wipe(Value& v) {
    wipe_std_string(v.s);
    for (auto& [k, m] : v.members) {
        wipe_std_string(k);
        wipe(m);
    }
    for (auto& e : v.items) wipe(e);
}

}  // namespace vorlo::json
