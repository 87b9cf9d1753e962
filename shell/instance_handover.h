// The files a later launch hands over to the running instance, sent after
// its activation line (activation.h): one file:// address a line, then an
// empty line.
//
//   activate <token>\n
//   open file:///home/me/Music/song.mp3\n
//   \n
//
// The addresses keep any byte of a path (a line end included) out of the
// message's own syntax. Other lines are passed over.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvina::shell {

// The lines for `paths` (absolute) and the empty line that ends them; as
// many paths as fit in maxHandOverBytes.
std::string openLines(const std::vector<std::string>& paths);

// The paths of the "open" lines of `lines`, in order; lines that do not decode are dropped.
std::vector<std::string> handedOverPaths(std::string_view lines);

// The lines are read up to this size; a launch with more files hands over the first ones.
inline constexpr std::size_t maxHandOverBytes = 1u << 20;

}  // namespace orvina::shell
