// std::expected where the standard library has the header but the compiler
// cannot use it: libstdc++ 12's <expected> needs concepts that clang 14 does
// not announce, so it defines nothing there. The clang (fuzzing) build
// includes this ahead of every file; with a working <expected> it adds
// nothing. Only what this code base uses is here: construction from a value
// or an `unexpected`, the observers, value_or, emplace and equality.
#pragma once

#include <version>

#include <expected>

#if !defined(__cpp_lib_expected)

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace std {

// Marks a value as an error on its way into an `expected`; the wrapper picks the error side even
// when T and E are the same type.
template <class E>
class unexpected {
public:
    // The constraints keep this greedy constructor from taking over copies and moves of an
    // `unexpected`, and from reading the in_place tag as an error.
    template <class G = E>
        requires(!is_same_v<remove_cvref_t<G>, unexpected> && !is_same_v<remove_cvref_t<G>, in_place_t> &&
                 is_constructible_v<E, G>)
    constexpr explicit unexpected(G&& e) : error_(std::forward<G>(e)) {}
    template <class... Args>
    constexpr explicit unexpected(in_place_t, Args&&... args) : error_(std::forward<Args>(args)...) {}

    constexpr const E& error() const& noexcept { return error_; }
    constexpr E& error() & noexcept { return error_; }
    // Chosen for an rvalue, as in `std::move(u).error()`; a named object gets a plain reference
    // from the overloads above, so nothing is moved out by accident.
    constexpr E&& error() && noexcept { return std::move(error_); }

    template <class G>
    friend constexpr bool operator==(const unexpected& a, const unexpected<G>& b) {
        return a.error() == b.error();
    }

private:
    E error_;
};

// Deduces by value, so an array decays: `unexpected("x")` holds a `const char*`.
template <class E>
unexpected(E) -> unexpected<E>;

struct unexpect_t {
    // Being explicit, it stops a bare `{}` from converting to the tag and choosing the error side
    // unasked.
    explicit unexpect_t() = default;
};
inline constexpr unexpect_t unexpect{};

template <class E>
class bad_expected_access : public exception {
public:
    // Keeps its own error object, so a handler can read it after the `expected` that threw is
    // gone.
    explicit bad_expected_access(E e) : error_(std::move(e)) {}
    const char* what() const noexcept override { return "bad access to std::expected without expected value"; }
    const E& error() const& noexcept { return error_; }

private:
    E error_;
};

namespace expected_detail {
// Matches the bare type alone: a `const unexpected<E>&` gives false, so the constructor below
// strips const and reference before asking.
template <class T>
struct is_unexpected : false_type {};
template <class E>
struct is_unexpected<unexpected<E>> : true_type {};
}  // namespace expected_detail

// Holds a value at variant index 0 or an error at index 1. Going by index and not by type keeps
// the two apart when T and E are the same.
template <class T, class E>
class expected {
public:
    using value_type = T;
    using error_type = E;
    using unexpected_type = unexpected<E>;

    // A default-made object holds a default T, not an error; a T without a default constructor
    // leaves this constructor out.
    constexpr expected()
        requires is_default_constructible_v<T>
        : v_(in_place_index<0>) {}
    constexpr expected(const expected&) = default;
    constexpr expected(expected&&) = default;
    constexpr expected& operator=(const expected&) = default;
    constexpr expected& operator=(expected&&) = default;

    // Implicit, so a function can return a plain T. The excluded types have constructors of their
    // own; without the exclusions, a T that can be built from anything would store them as values.
    template <class U = T>
        requires(!is_same_v<remove_cvref_t<U>, expected> && !is_same_v<remove_cvref_t<U>, in_place_t> &&
                 !is_same_v<remove_cvref_t<U>, unexpect_t> && !expected_detail::is_unexpected<remove_cvref_t<U>>::value &&
                 is_constructible_v<T, U>)
    constexpr expected(U&& v) : v_(in_place_index<0>, std::forward<U>(v)) {}

    template <class G>
        requires is_constructible_v<E, const G&>
    constexpr expected(const unexpected<G>& e) : v_(in_place_index<1>, e.error()) {}
    // Moving the wrapper selects its rvalue `error()`, which lets a move-only error pass through.
    template <class G>
        requires is_constructible_v<E, G>
    constexpr expected(unexpected<G>&& e) : v_(in_place_index<1>, std::move(e).error()) {}

    template <class... Args>
    constexpr explicit expected(in_place_t, Args&&... args) : v_(in_place_index<0>, std::forward<Args>(args)...) {}
    template <class... Args>
    constexpr explicit expected(unexpect_t, Args&&... args) : v_(in_place_index<1>, std::forward<Args>(args)...) {}

    // A value or error of another expected.
    template <class U, class G>
        requires(!is_same_v<expected<U, G>, expected> && is_constructible_v<T, U> && is_constructible_v<E, G>)
    constexpr expected(expected<U, G> other)
        : v_(other.has_value() ? variant<T, E>(in_place_index<0>, std::move(*other))
                               : variant<T, E>(in_place_index<1>, std::move(other).error())) {}

    // Replaces whatever is held, so an object with a value becomes a failure and references to
    // that value die.
    template <class G>
    constexpr expected& operator=(const unexpected<G>& e) {
        v_.template emplace<1>(e.error());
        return *this;
    }
    template <class G>
    constexpr expected& operator=(unexpected<G>&& e) {
        v_.template emplace<1>(std::move(e).error());
        return *this;
    }

    // Works from either side and leaves a value. The old content goes before the new one is built,
    // so the arguments must not refer into it.
    template <class... Args>
    constexpr T& emplace(Args&&... args) {
        return v_.template emplace<0>(std::forward<Args>(args)...);
    }

    constexpr bool has_value() const noexcept { return v_.index() == 0; }
    constexpr explicit operator bool() const noexcept { return has_value(); }

    // Needs has_value(): std::get throws on the wrong index, and noexcept turns that into
    // std::terminate. The dereference operators below share the rule.
    constexpr const T* operator->() const noexcept { return std::addressof(std::get<0>(v_)); }
    constexpr T* operator->() noexcept { return std::addressof(std::get<0>(v_)); }
    constexpr const T& operator*() const& noexcept { return std::get<0>(v_); }
    constexpr T& operator*() & noexcept { return std::get<0>(v_); }
    constexpr T&& operator*() && noexcept { return std::move(std::get<0>(v_)); }

    // The checked way to the value: the error is copied into the exception, and this object stays
    // as it was.
    constexpr const T& value() const& {
        if (!has_value()) throw bad_expected_access<E>(error());
        return **this;
    }
    constexpr T& value() & {
        if (!has_value()) throw bad_expected_access<E>(error());
        return **this;
    }
    // `*this` is an lvalue in here even for an rvalue call, so the error is copied and the value
    // needs the explicit move.
    constexpr T&& value() && {
        if (!has_value()) throw bad_expected_access<E>(error());
        return std::move(**this);
    }

    // Mirrors the value side: calling it while a value is held ends in std::terminate, so test
    // has_value() first.
    constexpr const E& error() const& noexcept { return std::get<1>(v_); }
    constexpr E& error() & noexcept { return std::get<1>(v_); }
    constexpr E&& error() && noexcept { return std::move(std::get<1>(v_)); }

    // With 3 held, `value_or(7)` gives 3; with an error it gives 7. The argument is evaluated by
    // the caller either way.
    template <class U>
    constexpr T value_or(U&& other) const& {
        return has_value() ? **this : static_cast<T>(std::forward<U>(other));
    }
    template <class U>
    constexpr T value_or(U&& other) && {
        return has_value() ? std::move(**this) : static_cast<T>(std::forward<U>(other));
    }

    // Unlike states are unequal before any content is read; after that both sides hold the same
    // kind, so each dereference is valid.
    template <class U, class G>
    friend constexpr bool operator==(const expected& a, const expected<U, G>& b) {
        if (a.has_value() != b.has_value()) return false;
        return a.has_value() ? *a == *b : a.error() == b.error();
    }
    // The constraints leave `unexpected` and this same type to the other overloads. An error
    // equals no plain value.
    template <class U>
        requires(!expected_detail::is_unexpected<U>::value && !is_same_v<U, expected>)
    friend constexpr bool operator==(const expected& a, const U& v) {
        return a.has_value() && *a == v;
    }
    template <class G>
    friend constexpr bool operator==(const expected& a, const unexpected<G>& e) {
        return !a.has_value() && a.error() == e.error();
    }

private:
    variant<T, E> v_;
};

// With no value to store, only the error is kept, and an empty optional means success.
template <class E>
class expected<void, E> {
public:
    using value_type = void;
    using error_type = E;
    using unexpected_type = unexpected<E>;

    // Starts as success, so `return {}` from a function with this result reports no error.
    constexpr expected() noexcept = default;
    constexpr expected(const expected&) = default;
    constexpr expected(expected&&) = default;
    constexpr expected& operator=(const expected&) = default;
    constexpr expected& operator=(expected&&) = default;
    template <class G>
    constexpr expected(const unexpected<G>& e) : error_(e.error()) {}
    template <class G>
    constexpr expected(unexpected<G>&& e) : error_(std::move(e).error()) {}
    constexpr explicit expected(in_place_t) noexcept {}
    template <class... Args>
    constexpr explicit expected(unexpect_t, Args&&... args) : error_(in_place, std::forward<Args>(args)...) {}

    constexpr bool has_value() const noexcept { return !error_.has_value(); }
    constexpr explicit operator bool() const noexcept { return has_value(); }
    // Checks nothing, even when an error is held; value() is the call that throws.
    constexpr void operator*() const noexcept {}
    constexpr void value() const {
        if (!has_value()) throw bad_expected_access<E>(error());
    }
    // Dropping the error is what turns a failure into a success.
    constexpr void emplace() noexcept { error_.reset(); }
    // Valid only after has_value() gave false; reading an empty optional is undefined behaviour.
    constexpr const E& error() const& noexcept { return *error_; }
    constexpr E& error() & noexcept { return *error_; }
    constexpr E&& error() && noexcept { return std::move(*error_); }

    // Two successes are equal without a look at error(), which may not be read then.
    friend constexpr bool operator==(const expected& a, const expected& b) {
        return a.has_value() == b.has_value() && (a.has_value() || a.error() == b.error());
    }
    template <class G>
    friend constexpr bool operator==(const expected& a, const unexpected<G>& e) {
        return !a.has_value() && a.error() == e.error();
    }

private:
    optional<E> error_;
};

}  // namespace std

#endif
