/*
 * Turns the page's JSON text into a method name and an argument array, checking size, syntax and
 * shape in that order and returning at the first fault.
 */
#include "shell/bridge_message.h"

#include "common/base/json_input.h"

namespace orvina::shell {

namespace {

Error malformed(const std::string& reason) { return makeError("malformed bridge message: " + reason); }

}  // namespace

Result<BridgeMessage> decodeBridgeMessage(std::string_view text) {
    // Checked before the surrogate replacement, so an oversized text is refused without being
    // scanned.
    if (text.size() > bridgeMessageByteLimit)
        return malformed("larger than " + std::to_string(bridgeMessageByteLimit) + " bytes");
    auto parsed = parseJsonInput(replaceLoneSurrogateEscapes(text), {bridgeMessageByteLimit, 64});
    if (!parsed.ok()) return malformed(parsed.error().message);
    nlohmann::json& message = parsed.value();
    if (!message.is_object()) return malformed("not an object");
    auto method = message.find("method");
    if (method == message.end() || !method->is_string()) return malformed("no method name");
    BridgeMessage decoded;
    decoded.method = method->get<std::string>();
    auto arguments = message.find("args");
    // A missing "args" and a null one both become an empty array, so callers get an array in every
    // successful result.
    if (arguments == message.end() || arguments->is_null()) {
        decoded.arguments = nlohmann::json::array();
    } else if (arguments->is_array()) {
        decoded.arguments = std::move(*arguments);
    } else {
        return malformed("arguments are not a list");
    }
    return decoded;
}

}  // namespace orvina::shell
