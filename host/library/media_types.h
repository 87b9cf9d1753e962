// The audio extensions Orvina accepts and the media type each is served with.
#pragma once

#include <string>
#include <string_view>

namespace orvina {

// ".mp3" -> "audio/mpeg" …; empty for an extension outside the table. The
// extension is compared as given (callers lower-case it first).
std::string_view mediaTypeForExtension(std::string_view extension);

}  // namespace orvina
