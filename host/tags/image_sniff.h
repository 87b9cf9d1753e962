// Recognises a picture's type from its leading bytes, following the image
// signatures of the WHATWG MIME Sniffing standard. Tag data says what a
// picture claims to be; the bytes are what a viewer will act on, so the cover
// type is taken from them alone.
#pragma once

#include <string_view>

namespace orvina {

// "image/png", "image/jpeg", "image/gif", "image/webp", "image/bmp" or
// "image/x-icon"; empty when no signature matches.
std::string_view sniffImageType(std::string_view bytes);

}  // namespace orvina
