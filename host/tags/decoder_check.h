// Whether the installed GStreamer can play a file, asked of its registry in
// this process: the element that reads the file's container (when it needs
// one) and a decoder for its codec, each of a rank that GStreamer's
// automatic plugging picks. The web engine plays through the same
// GStreamer, so a file refused here is one it could not play; the page asks
// the engine the same question (canPlayType, frontend/js/pure/decoders.js)
// for songs already in the library, with the same names and packages.
#pragma once

#include <string>
#include <string_view>

namespace orvina {

struct DecoderCheck {
    // Empty when the file can be played; else why not, in the listener's
    // words: "no decoder for WavPack audio is installed (gstreamer1.0-plugins-good)".
    std::string reason;
    // The one line that sums such files up: "no decoder installed".
    std::string group;
};

// `container` and `codec` as the tag reader names them (TagInfo::container,
// SongProperties::codec); what it does not know it lets through, as it does
// everything when GStreamer cannot be asked at all. Safe to call from
// several threads; each answer is worked out once.
DecoderCheck missingDecoder(std::string_view container, std::string_view codec);

}  // namespace orvina
