/*
 * Measures an ADTS stream by hopping from one frame header to the next and adding up samples,
 * until the walk limit or the first bytes that are not a usable header. Headers are read out of a
 * 64 KiB chunk that is reloaded when the walk leaves it. Rate and channels come from the first
 * frame, and the sample count then gives duration and bitrate.
 */
#include "host/tags/adts_audio.h"

#include <algorithm>
#include <string>

#include "common/base/exact_read.h"

namespace orvina {
namespace {

constexpr int sampleRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
constexpr std::size_t headerBytes = 7;
constexpr std::size_t chunkBytes = 64 * 1024;

}  // namespace

AdtsAudio readAdtsAudio(int fd, std::uint64_t start, std::uint64_t fileLength) {
    AdtsAudio audio;
    std::uint64_t end = fileLength;
    if (end >= 128 && readAt(fd, end - 128, 3) == "TAG") end -= 128;
    const std::uint64_t walkEnd = std::min(end, start + adtsWalkBytes);
    std::uint64_t at = start;
    std::uint64_t samples = 0;
    std::string chunk;
    std::uint64_t chunkStart = 0;
    while (at + headerBytes <= walkEnd) {
        // Also true when a header straddles the chunk's end, so that all 7 bytes are in hand
        // below.
        if (at < chunkStart || at + headerBytes > chunkStart + chunk.size()) {
            chunkStart = at;
            chunk = readAt(fd, at, static_cast<std::size_t>(std::min<std::uint64_t>(chunkBytes, walkEnd - at)));
            if (chunk.size() < headerBytes) break;
        }
        const auto* header = reinterpret_cast<const unsigned char*>(chunk.data() + (at - chunkStart));
        if (header[0] != 0xFF || (header[1] & 0xF6) != 0xF0) break;
        const unsigned rateIndex = (header[2] >> 2) & 0x0F;
        if (rateIndex >= std::size(sampleRates)) break;
        // A 13-bit length, header included: bytes 0x80, 0x2E, 0x7F give 0 + 368 + 3 = 371.
        const std::uint64_t frameBytes = (std::uint64_t(header[3] & 0x03) << 11) | (std::uint64_t(header[4]) << 3) | (header[5] >> 5);
        // Keeps the walk moving forward; a length of zero would repeat the same frame for ever.
        if (frameBytes < headerBytes) break;
        if (audio.sampleRate == 0) {
            audio.sampleRate = sampleRates[rateIndex];
            audio.channels = ((header[2] & 0x01) << 2) | (header[3] >> 6);
        }
        samples += 1024ull * ((header[6] & 0x03) + 1);
        at += frameBytes;
    }
    if (audio.sampleRate == 0 || samples == 0) return AdtsAudio{};
    const std::uint64_t walked = std::min(at, end) - start;
    // Past the walked part the frames are taken to be as long on average.
    if (walkEnd < end && walked > 0) samples = samples * (end - start) / walked;
    const std::uint64_t durationMs = samples * 1000 / static_cast<std::uint64_t>(audio.sampleRate);
    audio.durationMs = static_cast<int>(std::min<std::uint64_t>(durationMs, 1u << 30));
    // Bits per millisecond are kbit/s: 5,000,000 bytes over 250,000 ms give 160.
    if (durationMs > 0) audio.bitrate = static_cast<int>((end - start) * 8 / durationMs);
    return audio;
}

}  // namespace orvina
