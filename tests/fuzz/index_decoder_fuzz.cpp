// libFuzzer entry for the library.json decoder: any bytes decode or fail
// with a short error of our own words, and whatever decodes survives the
// encoder unchanged. Built and run by tests/fuzz/run.sh.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/library/library_index.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto decoded = orvina::decodeLibraryIndex(bytes);
    if (!decoded.ok()) {
        // Errors name offsets and types, never the input's bytes.
        for (unsigned char c : decoded.error().message)
            if (c >= 0x80) __builtin_trap();
        return 0;
    }
    // The parser admits only valid UTF-8, so the encoder writes every text back as it was.
    auto again = orvina::decodeLibraryIndex(orvina::encodeLibraryIndex(decoded.value()));
    if (!again.ok() || again.value() != decoded.value()) __builtin_trap();
    return 0;
}
