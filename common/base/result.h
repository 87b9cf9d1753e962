// Errors are values: every operation that can fail returns a Result and the
// caller tests it before using the value. Error texts are lower-case phrases
// without a final full stop; a wrapping error puts its own words, ": " and the
// cause ("read music library: unexpected end of input").
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace orvina {

struct Error {
    std::string message;
};

inline Error makeError(std::string message) { return Error{std::move(message)}; }

// "context: cause"
inline Error wrapError(std::string_view context, const Error& cause) {
    std::string text(context);
    text += ": ";
    text += cause.message;
    return Error{std::move(text)};
}

// `text` with its first letter lowered when it begins with an ordinary
// capitalised word ("Could not resolve host" → "could not resolve host"), so
// that a library's sentence reads as one of our phrases. A first word in
// capitals ("SSL certificate problem", "HTTP/2 stream") keeps its case.
std::string lowerInitial(std::string text);

// The text of errno, as the system words it ("no such file or directory").
Error systemError(int errorNumber);
Error systemError(std::string_view operation, std::string_view path, int errorNumber);

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    const Error& error() const { return std::get<1>(state_); }

private:
    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return error_; }

private:
    Error error_;
    bool failed_ = false;
};

inline Result<void> success() { return {}; }

}  // namespace orvina
