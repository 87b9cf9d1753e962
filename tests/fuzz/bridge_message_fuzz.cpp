// libFuzzer entry for the page's bridge messages: any text decodes to a
// method name and a list of arguments, or fails with an error that never
// carries the text's bytes. Built and run by tests/fuzz/run.sh.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/base/text.h"
#include "shell/bridge_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto decoded = orvina::shell::decodeBridgeMessage(text);
    if (!decoded.ok()) {
        for (unsigned char c : decoded.error().message)
            if (c >= 0x80) __builtin_trap();
        return 0;
    }
    if (!decoded.value().arguments.is_array()) __builtin_trap();
    // What the bridge sends back to the view is valid UTF-8 whatever went in.
    std::string reply = orvina::validUtf8(decoded.value().method);
    (void)reply;
    return 0;
}
