// The audio extensions Orvina accepts and the media type each is served with.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvina {

// ".mp3" -> "audio/mpeg" …; empty for an extension outside the table. The
// extension is compared as given (callers lower-case it first).
std::string_view mediaTypeForExtension(std::string_view extension);

// Every row of the table, in its order: the first seven rows are the
// original formats, the rest the ones GStreamer plays beside them.
std::span<const std::pair<std::string_view, std::string_view>> mediaTypeTable();

// Every media type of the table, each once, in table order: what the
// desktop entry and the media controls say Orvina opens.
std::vector<std::string> libraryMediaTypes();

}  // namespace orvina
