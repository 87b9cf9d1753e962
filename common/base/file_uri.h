// file:// addresses of local paths, both ways (RFC 8089): what a desktop
// hands over for "Open with", what playlists name, what MPRIS asks to open.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvina {

// "file:///Music/A%20B.mp3" for "/Music/A B.mp3": every byte outside the
// unreserved characters and "/" percent-encoded. `path` must be absolute.
std::string fileUri(std::string_view path);

// The local path a "file:" address names ("file:///p", "file://localhost/p",
// "file:/p"), percent-decoded; nullopt for any other address, another
// machine's, one with a query or a fragment, or one that decodes to a NUL.
std::optional<std::string> pathOfFileUri(std::string_view uri);

// Whether `text` is an address ("scheme://…", or "file:…") rather than a
// path: a file named "Artist: Song.mp3" is a path.
bool looksLikeUri(std::string_view text);

// `path` made absolute against `folder` (when relative) with "." and ".."
// parts and repeated slashes folded, without touching the file system.
std::string absolutePath(std::string_view path, std::string_view folder);

}  // namespace orvina
