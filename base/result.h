/*
 * Holds either a value or an Error, chosen by the constructor used; callers test ok() before
 * reading value() or error().
 */
#pragma once
// Errors as values: a user-facing sentence or a reason text, never an exception
// across a module boundary.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace wendo {

struct Error {
    std::string message;
};

template <class T>
class Result {
public:
    // Implicit, like the next one, so a function can return a plain T or an Error directly.
    Result(T value) : v_(std::move(value)) {}
    Result(Error error) : v_(std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    // Throws std::bad_variant_access when the Result holds an Error.
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const std::string& error() const { return std::get<1>(v_).message; }

private:
    std::variant<T, Error> v_;
};

template <>
class Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error.message)) {}
    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return *error_; }

private:
    // Empty means success, so error() needs a failed Result; an empty message still counts as
    // failure.
    std::optional<std::string> error_;
};

}  // namespace wendo
