// What a later launch tells the running instance: the request to come
// forward, then the files it was asked to open, one file:// address a line:
//
//   activate\n
//   open file:///home/me/Music/song.mp3\n
//
// The addresses keep any byte of a path (a line end included) out of the
// message's own syntax. Other lines (of later additions) are passed over.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvina::shell {

// The message for `paths` (absolute).
std::string handOverMessage(const std::vector<std::string>& paths);

// Whether the message asks the instance to come forward.
bool asksToActivate(std::string_view message);

// The paths of its "open" lines, in order; lines that do not decode are dropped.
std::vector<std::string> handedOverPaths(std::string_view message);

// A message is read up to this size; a launch with more files hands over the first ones.
inline constexpr std::size_t maxHandOverBytes = 1u << 20;

}  // namespace orvina::shell
