#pragma once

#include <optional>
#include <utility>
#include <variant>

namespace ombrive {

// A value or the error that prevented it, in the manner of C++23's
// std::expected (not in this project's compilers yet): only the parts the
// program uses.

template <class E> class Unexpected {
  public:
    explicit Unexpected(E error) : value(std::move(error)) {}
    E value;
};

template <class T, class E> class Expected {
  public:
    Expected(T value) : state(std::in_place_index<0>, std::move(value)) {}
    Expected(Unexpected<E> failure) : state(std::in_place_index<1>, std::move(failure.value)) {}

    bool has_value() const { return state.index() == 0; }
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

  private:
    std::variant<T, E> state;
};

template <class E> class Expected<void, E> {
  public:
    Expected() = default;
    Expected(Unexpected<E> failure) : failed(std::move(failure.value)) {}

    bool has_value() const { return !failed.has_value(); }
    explicit operator bool() const { return has_value(); }

    // Only on failure.
    const E& error() const { return *failed; }

  private:
    std::optional<E> failed;
};

} // namespace ombrive
