// Typed binding of native methods for the page bridge. The page's arguments
// arrive as a JSON array; they are decoded into the declared parameter types,
// and a call with the wrong count or types is refused before anything runs.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/base/result.h"
#include "shell/shell.h"

namespace orvina::shell {
namespace detail {

template <class T>
const char* typeName() {
    if constexpr (std::is_same_v<T, std::string>) return "a string";
    else if constexpr (std::is_same_v<T, nlohmann::json>) return "a value";
    else if constexpr (std::is_same_v<T, bool>) return "a boolean";
    else if constexpr (std::is_integral_v<T>) return "an integer in range";
    else return "a number";
}

// A whole number of the page (JSON has one kind of number; the page may send
// 5 or 5.0) that fits T; anything else is refused before any conversion,
// which would be undefined for a double out of T's range (1e308).
template <class T>
bool decodeInteger(const nlohmann::json& value, T& out) {
    using Limits = std::numeric_limits<T>;
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(Limits::max())) return false;
        out = static_cast<T>(number);
        return true;
    }
    if (value.is_number_integer()) {
        auto number = value.get<std::int64_t>();
        if (number < 0 && !Limits::is_signed) return false;
        if (number > 0 && static_cast<std::uint64_t>(number) > static_cast<std::uint64_t>(Limits::max())) return false;
        if (Limits::is_signed && number < static_cast<std::int64_t>(Limits::min())) return false;
        out = static_cast<T>(number);
        return true;
    }
    if (!value.is_number_float()) return false;
    double number = value.get<double>();
    // T holds [-2^digits, 2^digits) when signed, [0, 2^digits) when not;
    // both ends are exact in a double.
    const double end = std::ldexp(1.0, Limits::digits);
    const double start = Limits::is_signed ? -end : 0.0;
    if (!std::isfinite(number) || number != std::trunc(number) || number < start || number >= end) return false;
    out = static_cast<T>(number);
    return true;
}

template <class T>
bool decodeArgument(const nlohmann::json& value, T& out) {
    if constexpr (std::is_same_v<T, std::string>) {
        if (!value.is_string()) return false;
        out = value.get<std::string>();
    } else if constexpr (std::is_same_v<T, nlohmann::json>) {
        // Lists and records (a list of ids, the fields of an edit), read by
        // the method itself with the checks its input needs.
        out = value;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!value.is_boolean()) return false;
        out = value.get<bool>();
    } else if constexpr (std::is_integral_v<T>) {
        return decodeInteger(value, out);
    } else {
        static_assert(std::is_floating_point_v<T>, "unsupported bound parameter type");
        if (!value.is_number()) return false;
        out = value.get<T>();
    }
    return true;
}

// Texts from files may hold invalid UTF-8; it is replaced rather than refused.
inline std::string jsonText(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Turns a bound function's Result into the reply text: an error passes through unchanged, and
// success without a value becomes "null".
template <class R>
Result<std::string> toJsonText(R&& result) {
    using Value = std::decay_t<R>;
    if constexpr (std::is_same_v<Value, Result<void>>) {
        if (!result.ok()) return result.error();
        return std::string("null");
    } else {
        if (!result.ok()) return result.error();
        // JsonText already holds serialised JSON, so it is moved through as it is; other values
        // are converted to JSON first.
        if constexpr (std::is_same_v<std::decay_t<decltype(result.value())>, JsonText>)
            return std::move(std::move(result).value().text);
        else
            return jsonText(nlohmann::json(std::move(result).value()));
    }
}

template <class... Args, class F, std::size_t... I>
Result<std::string> invokeDecoded(const std::string& name, F& function, const nlohmann::json& arguments,
                                     std::index_sequence<I...>) {
    constexpr std::size_t count = sizeof...(Args);
    // Must come before the decoding, which indexes the array without a bounds check. For a
    // "Remove" with one parameter, an empty list gives "Remove takes 1 argument, got 0".
    if (!arguments.is_array() || arguments.size() != count) {
        return makeError(name + " takes " + std::to_string(count) + (count == 1 ? " argument" : " arguments") +
                         ", got " + std::to_string(arguments.is_array() ? arguments.size() : 0));
    }
    // Decayed types make the tuple own its values, so a `const std::string&` parameter refers to a
    // string here that lives until the call returns.
    std::tuple<std::decay_t<Args>...> decoded;
    // Doubles as the failure flag. The fold below stops at the first argument that does not
    // decode, so one message is reported: [5] for a string gives "Remove: argument 1 must be a
    // string".
    std::string failure;
    (void)((decodeArgument(arguments[I], std::get<I>(decoded)) ||
            (failure = name + ": argument " + std::to_string(I + 1) + " must be " +
                       typeName<std::decay_t<Args>>(),
             false)) &&
           ...);
    if (!failure.empty()) return makeError(failure);
    using Return = std::invoke_result_t<F&, Args...>;
    // A void function has no way to report an error, so it answers "null"; one that returns
    // something must return a Result, as toJsonText calls ok() on it.
    if constexpr (std::is_void_v<Return>) {
        function(std::get<I>(decoded)...);
        return std::string("null");
    } else {
        return toJsonText(function(std::get<I>(decoded)...));
    }
}

}  // namespace detail

// bindMethod<std::string>("Remove", [&](const std::string& id) { return desktop.Remove(id); })
template <class... Args, class F>
BoundMethod bindMethod(std::string name, F function) {
    BoundMethod method;
    method.name = name;
    // The closure owns copies of the name and the function. It is mutable because invokeDecoded
    // takes the function by plain reference, so a callable that changes its own state works and
    // keeps that state between calls.
    method.invoke = [name, function](const nlohmann::json& arguments) mutable -> Result<std::string> {
        return detail::invokeDecoded<Args...>(name, function, arguments, std::index_sequence_for<Args...>{});
    };
    return method;
}

// inOrder(bindMethod<bool>("SetSongNotifications", ...)): its calls run one
// at a time in the order the page made them.
inline BoundMethod inOrder(BoundMethod method) {
    method.inOrder = true;
    return method;
}

}  // namespace orvina::shell
