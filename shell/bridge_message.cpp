#include "shell/bridge_message.h"

#include "common/base/json_input.h"

namespace orvina::shell {

namespace {

Error malformed(const std::string& reason) { return makeError("malformed bridge message: " + reason); }

}  // namespace

Result<BridgeMessage> decodeBridgeMessage(std::string_view text) {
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
    if (arguments == message.end() || arguments->is_null()) {
        decoded.arguments = nlohmann::json::array();
    } else if (arguments->is_array()) {
        decoded.arguments = std::move(*arguments);
    } else {
        return malformed("arguments are not a list");
    }
    return decoded;
}

std::string validUtf8Text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    auto byte = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
    for (std::size_t i = 0; i < text.size();) {
        unsigned char lead = byte(i);
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xbf;
        if (lead < 0x80) length = 1;
        else if (lead >= 0xc2 && lead <= 0xdf) length = 2;
        else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            if (lead == 0xe0) low = 0xa0;
            if (lead == 0xed) high = 0x9f;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            if (lead == 0xf0) low = 0x90;
            if (lead == 0xf4) high = 0x8f;
        }
        bool valid = length > 0 && i + length <= text.size();
        if (valid && length > 1) {
            valid = byte(i + 1) >= low && byte(i + 1) <= high;
            for (std::size_t k = 2; valid && k < length; ++k) valid = (byte(i + k) & 0xc0) == 0x80;
        }
        if (valid) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

}  // namespace orvina::shell
