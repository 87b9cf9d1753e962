// libFuzzer entry for the library.json decoder: any bytes decode or fail
// with a short error of our own words, the same into the track store as
// into a list, and whatever decodes survives the encoder unchanged. Built
// and run by tests/fuzz/run.sh.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/library/library_index.h"
#include "host/library/track_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto decoded = orvina::decodeLibraryIndex(bytes);
    orvina::TrackStore store;
    auto intoStore = orvina::decodeLibraryIndex(bytes, store);
    if (decoded.ok() != intoStore.ok()) __builtin_trap();
    if (!decoded.ok()) {
        // Errors name offsets and types, never the input's bytes.
        for (unsigned char c : decoded.error().message)
            if (c >= 0x80) __builtin_trap();
        if (intoStore.error().message != decoded.error().message) __builtin_trap();
        return 0;
    }
    if (store.tracks() != decoded.value()) __builtin_trap();
    for (std::size_t position = 0; position < store.size(); ++position)
        if (store.find(decoded.value()[position].ID) > position) __builtin_trap();
    // The parser admits only valid UTF-8, so the encoder writes every text back as it was.
    const std::string encoded = orvina::encodeLibraryIndex(decoded.value());
    if (orvina::encodeLibraryIndex(store) != encoded) __builtin_trap();
    auto again = orvina::decodeLibraryIndex(encoded);
    if (!again.ok() || again.value() != decoded.value()) __builtin_trap();
    return 0;
}
