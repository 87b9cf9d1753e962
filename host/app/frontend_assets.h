// The front-end files embedded into the binary at build time.
#pragma once

#include <string_view>
#include <vector>

namespace orvina {

struct EmbeddedFile {
    std::string_view path;   // "/index.html"
    std::string_view bytes;
};

const std::vector<EmbeddedFile>& frontendFiles();

}  // namespace orvina
