// libFuzzer entry for the catalogue answer decoder: any answer decodes or
// fails with an error that never carries the answer's bytes (the page shows
// it), and a decoded answer serialises for the page. Built and run by
// tests/fuzz/run.sh.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/catalogue/catalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    auto decoded = orvina::decodeCatalogueAnswer(body);
    if (!decoded.ok()) {
        for (unsigned char c : decoded.error().message)
            if (c >= 0x80) __builtin_trap();
        return 0;
    }
    if (decoded.value()) {
        nlohmann::json page(*decoded.value());
        if (!page.is_array() || page.size() != decoded.value()->size()) __builtin_trap();
        (void)page.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    return 0;
}
