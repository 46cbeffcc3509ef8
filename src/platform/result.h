#pragma once
// A value or an error string. Error strings are codes ("storeRowMalformed",
// "binanceRefused|-2019: Margin is insufficient."), never prose.
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace vorlo {

struct Err {
    std::string text;
};

// Joins a code with its arguments: err_code("tvStaleRange", "5–120") -> "tvStaleRange|5–120".
template <class... A>
std::string err_code(std::string_view code, const A&... args) {
    std::string out(code);
    ((out += '|', out += std::string_view(args)), ...);
    return out;
}

template <class T>
class [[nodiscard]] Result {
public:
    Result(T v) : v_(std::in_place_index<0>, std::move(v)) {}
    Result(Err e) : v_(std::in_place_index<1>, std::move(e.text)) {}
    static Result err(std::string e) { return Result(Err{std::move(e)}); }

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    const std::string& error() const { return std::get<1>(v_); }
    T value_or(T other) const& { return ok() ? value() : std::move(other); }

private:
    std::variant<T, std::string> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Err e) : err_(std::move(e.text)), failed_(true) {}
    static Result err(std::string e) { return Result(Err{std::move(e)}); }
    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return err_; }

private:
    std::string err_;
    bool failed_ = false;
};

using Status = Result<void>;

}  // namespace vorlo

// Propagates an error from an expression yielding a Result.
#define VORLO_TRY(expr)                                              \
    do {                                                             \
        auto&& _vorlo_r = (expr);                                    \
        if (!_vorlo_r.ok()) return ::vorlo::Err{_vorlo_r.error()};   \
    } while (0)
