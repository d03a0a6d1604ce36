#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace ombrive {

// A value or the error that prevented it, in the manner of C++23's
// std::expected (not in this project's compilers yet): only the parts the
// program uses. Every reader and writer of the program returns one, with a
// FileError (base/FileError.h) as the error.

template <class E> class Unexpected {
  public:
    explicit Unexpected(E error) : value(std::move(error)) {}
    E value;
};

template <class T, class E> class Expected;

template <class T, class E> class Expected {
  public:
    Expected(T value) : state(std::in_place_index<0>, std::move(value)) {}
    Expected(Unexpected<E> failure) : state(std::in_place_index<1>, std::move(failure.value)) {}
    Expected(E failure) requires(!std::is_convertible_v<E, T>)
        : state(std::in_place_index<1>, std::move(failure)) {}
    // An outcome without a value: its error, or on success T's default.
    Expected(const Expected<void, E>& outcome)
        : state(outcome ? std::variant<T, E>(std::in_place_index<0>)
                        : std::variant<T, E>(std::in_place_index<1>, outcome.error())) {}

    bool has_value() const { return state.index() == 0; }
    bool ok() const { return has_value(); }
    explicit operator bool() const { return has_value(); }

    // Only on success.
    T& value() { return std::get<0>(state); }
    const T& value() const { return std::get<0>(state); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // Only on failure.
    const E& error() const { return std::get<1>(state); }
    E& error() { return std::get<1>(state); }

    // The error's text for the user (describe(error), found beside E); empty
    // on success.
    std::string message() const { return ok() ? std::string() : describe(error()); }

  private:
    std::variant<T, E> state;
};

template <class E> class Expected<void, E> {
  public:
    Expected() = default;
    Expected(Unexpected<E> failure) : failed(std::move(failure.value)) {}
    Expected(E failure) : failed(std::move(failure)) {}
    // Any outcome with a value, without it.
    template <class U>
    requires(!std::is_void_v<U>) Expected(const Expected<U, E>& outcome) {
        if (!outcome)
            failed = outcome.error();
    }

    bool has_value() const { return !failed.has_value(); }
    bool ok() const { return has_value(); }
    explicit operator bool() const { return has_value(); }

    // Only on failure.
    const E& error() const { return *failed; }
    E& error() { return *failed; }

    std::string message() const { return ok() ? std::string() : describe(error()); }

  private:
    std::optional<E> failed;
};

} // namespace ombrive
