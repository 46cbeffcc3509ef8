#pragma once
// A value or an error. Most errors are code strings ("storeRowMalformed",
// "binanceRefused|-2019: Margin is insufficient."), never prose; a layer with
// error kinds of its own (the exchange's) carries them as its error type.
#include <string>
#include <string_view>
#include <type_traits>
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

template <class T, class E = std::string>
class [[nodiscard]] Result {
    static constexpr bool kText = std::is_same_v<E, std::string>;

  public:
    using value_type = T;
    using error_type = E;

    Result(T v) : v_(std::in_place_index<0>, std::move(v)) {}
    Result(Err e) requires kText : v_(std::in_place_index<1>, std::move(e.text)) {}
    Result(E e) requires(!kText) : v_(std::in_place_index<1>, std::move(e)) {}
    static Result err(E e) { return Result(std::in_place_index<1>, std::move(e)); }

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    const E& error() const { return std::get<1>(v_); }
    T value_or(T other) const& { return ok() ? value() : std::move(other); }

  private:
    template <size_t I, class A>
    Result(std::in_place_index_t<I> i, A&& a) : v_(i, std::forward<A>(a)) {}
    std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
    static constexpr bool kText = std::is_same_v<E, std::string>;

  public:
    using value_type = void;
    using error_type = E;

    Result() = default;
    Result(Err e) requires kText : err_(std::move(e.text)), failed_(true) {}
    Result(E e) requires(!kText) : err_(std::move(e)), failed_(true) {}
    static Result err(E e) {
        Result r;
        r.err_ = std::move(e);
        r.failed_ = true;
        return r;
    }
    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const E& error() const { return err_; }

  private:
    E err_{};
    bool failed_ = false;
};

using Status = Result<void>;

namespace detail {
// The error of a failed result in the form a function returning any result
// with the same error type accepts.
template <class R>
auto error_of(R&& r) {
    using E = typename std::remove_cvref_t<R>::error_type;
    if constexpr (std::is_same_v<E, std::string>) {
        return Err{std::forward<R>(r).error()};
    } else {
        return E(std::forward<R>(r).error());
    }
}
}  // namespace detail

}  // namespace vorlo

#define VORLO_CONCAT_INNER(a, b) a##b
#define VORLO_CONCAT(a, b) VORLO_CONCAT_INNER(a, b)

// Propagates the error of an expression yielding a result.
#define VORLO_TRY(expr)                                                 \
    do {                                                                \
        auto&& _vorlo_r = (expr);                                       \
        if (!_vorlo_r.ok()) return ::vorlo::detail::error_of(_vorlo_r); \
    } while (0)

// Evaluates `expr` (a result); on error returns it, else binds its value:
//   VORLO_ASSIGN_OR_RETURN(auto rules, fetch_rules(symbol));
#define VORLO_ASSIGN_OR_RETURN(decl, expr) \
    VORLO_ASSIGN_OR_RETURN_IMPL(VORLO_CONCAT(_vorlo_v_, __LINE__), decl, expr)
#define VORLO_ASSIGN_OR_RETURN_IMPL(tmp, decl, expr)                 \
    auto tmp = (expr);                                               \
    if (!tmp.ok()) return ::vorlo::detail::error_of(std::move(tmp)); \
    decl = std::move(tmp).value()
