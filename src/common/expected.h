// A value or an error, the one result type of the whole tree. std::expected would do, but the
// clang 14 of our fuzzing and sanitizer builds does not provide it with the standard library
// we use.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>

namespace common {

template <class E>
struct Unexpected {
  E error;
};

template <class E>
Unexpected<std::decay_t<E>> MakeUnexpected(E&& error) {
  return Unexpected<std::decay_t<E>>{std::forward<E>(error)};
}

// E must be default-constructible; it is only meaningful when there is no value.
template <class T, class E>
class Expected {
 public:
  Expected(T value) : value_(std::move(value)) {}  // NOLINT: implicit, as std::expected
  Expected(Unexpected<E> failure) : error_(std::move(failure.error)) {}  // NOLINT

  bool has_value() const { return value_.has_value(); }
  explicit operator bool() const { return value_.has_value(); }

  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

  const E& error() const { return error_; }

 private:
  std::optional<T> value_;
  E error_{};
};

}  // namespace common

// COMMON_TRY(const T name, expression): evaluates `expression`, an Expected, once; returns its
// error from the enclosing function (whose Expected has the same error type), else declares
// `name` with the value moved out.
#define COMMON_TRY(declaration, expression) \
  COMMON_TRY_AT(COMMON_TRY_JOIN(common_try_result_, __LINE__), declaration, expression)
#define COMMON_TRY_AT(result, declaration, expression) \
  auto result = (expression);                          \
  if (!result) {                                       \
    return ::common::MakeUnexpected(result.error());   \
  }                                                    \
  declaration = std::move(*result)
#define COMMON_TRY_JOIN(a, b) COMMON_TRY_JOIN_(a, b)
#define COMMON_TRY_JOIN_(a, b) a##b
