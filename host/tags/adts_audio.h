// The audio of an ADTS AAC stream (a ".aac" file), which carries no header
// for the whole file: each frame says its size, sampling rate, channels and
// how many blocks of 1,024 samples it holds, so the length comes from
// walking the frames. A long file is walked for its first part only and the
// rest reckoned from the bytes that remain, so that reading costs the same
// whatever the file's size.
#pragma once

#include <cstdint>

namespace orvina {

struct AdtsAudio {
    int durationMs = 0;
    int sampleRate = 0;  // 0 when no frame was found at `start`
    int channels = 0;
    int bitrate = 0;  // kbit/s, over the frames walked
};

inline constexpr std::uint64_t adtsWalkBytes = 16ull << 20;

// The frames from `start` on; an ID3v1 tag at the end is not audio.
AdtsAudio readAdtsAudio(int fd, std::uint64_t start, std::uint64_t fileLength);

}  // namespace orvina
