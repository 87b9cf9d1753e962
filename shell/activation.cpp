/*
 * Builds and reads the one-line request that a later launch sends to the running window. Tokens
 * from the environment, on the way out and on the way in pass the same check, and a refused token
 * is dropped while the request itself stands.
 */
#include "shell/activation.h"

#include <cstdlib>

namespace orvina::shell {

namespace {

bool acceptableToken(const std::string& token) {
    if (token.empty() || token.size() > maxActivationTokenLength) return false;
    for (char character : token) {
        if (character <= ' ' || character > '~') return false;
    }
    return true;
}

constexpr std::string_view requestWord = "activate";

}  // namespace

std::string launchActivationToken() {
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const char* value = std::getenv(name);
        if (value && acceptableToken(value)) return value;
    }
    return "";
}

std::string activationRequest(const std::string& token) {
    std::string line(requestWord);
    if (acceptableToken(token)) line += " " + token;
    return line + "\n";
}

std::optional<std::string> parseActivationRequest(const std::string& line) {
    if (line.compare(0, requestWord.size(), requestWord) != 0) return std::nullopt;
    std::string rest = line.substr(requestWord.size());
    if (rest.empty()) return std::string();
    // A line such as "activated" shares the prefix but is no request, so it must not pass as one
    // without a token.
    if (rest[0] != ' ') return std::nullopt;
    rest.erase(0, 1);
    return acceptableToken(rest) ? rest : std::string();
}

std::uint32_t startupTimestamp(const std::string& token) {
    auto at = token.rfind("_TIME");
    if (at == std::string::npos) return 0;
    std::string digits = token.substr(at + 5);
    // Ten digits are enough for 4294967295 and cannot overflow the 64-bit sum; 9999999999 gets
    // through here and becomes 0 at the end.
    if (digits.empty() || digits.size() > 10) return 0;
    std::uint64_t value = 0;
    for (char digit : digits) {
        if (digit < '0' || digit > '9') return 0;
        value = value * 10 + static_cast<std::uint64_t>(digit - '0');
    }
    return value > 0xFFFFFFFFu ? 0 : static_cast<std::uint32_t>(value);
}

}  // namespace orvina::shell
