/*
 * Assembles deeply nested media files and wide or deep JSON texts in memory as byte strings. The
 * MP3 and WAV builders share one ID3 tag builder and differ in what they wrap around it. Byte
 * order follows the container: big-endian for ID3 and MP4 atoms, little-endian for RIFF.
 */
#include "tests/support/hostile_inputs.h"

#include <cstdint>
#include <vector>

namespace orvina::testing {

namespace {

void bigEndian32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
}

void littleEndian32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift <= 24; shift += 8) out += static_cast<char>((value >> shift) & 0xff);
}

// Seven bits a byte with the top bit clear, as an ID3 tag's size needs: 257 becomes 00 00 02 01.
// Bits above the 28th are dropped.
void syncSafe32(std::string& out, std::uint32_t value) {
    for (int shift = 21; shift >= 0; shift -= 7) out += static_cast<char>((value >> shift) & 0x7f);
}

// An ID3v2.3 tag: chapter frames nested `depth` deep around one title frame.
std::string nestedChapterTag(std::size_t depth, const std::string& frameId) {
    // The explicit length keeps the leading zero byte, at which a plain literal would end.
    const std::string title = std::string("\0", 1) + "deep";  // TIT2: Latin-1 "deep"
    // Each level's body before its embedded frame: element id, then CHAP's
    // four times and offsets or CTOC's flags and empty child list.
    const std::string lead = frameId == "CHAP" ? std::string("c\0", 2) + std::string(16, '\0')
                                               : std::string("t\0", 2) + std::string("\x03\x00", 2);
    // sizes[level] is a whole frame with its 10-byte header, so the list is filled from the
    // innermost out. With one CHAP level the title frame is 10 + 5 = 15 and the chapter 10 + 18 +
    // 15 = 43.
    std::vector<std::uint32_t> sizes(depth + 1);
    sizes[depth] = 10 + static_cast<std::uint32_t>(title.size());
    for (std::size_t level = depth; level-- > 0;)
        sizes[level] = 10 + static_cast<std::uint32_t>(lead.size()) + sizes[level + 1];
    std::string frames;
    frames.reserve(sizes[0]);
    for (std::size_t level = 0; level < depth; ++level) {
        frames += frameId;
        // A frame's size field leaves out the frame's own 10-byte header, so the 43 above is
        // written as 33.
        bigEndian32(frames, sizes[level] - 10);
        frames += std::string(2, '\0');
        frames += lead;
    }
    frames += "TIT2";
    bigEndian32(frames, static_cast<std::uint32_t>(title.size()));
    frames += std::string(2, '\0');
    frames += title;
    std::string tag = "ID3";
    tag += std::string("\x03\x00\x00", 3);
    syncSafe32(tag, static_cast<std::uint32_t>(frames.size()));
    return tag + frames;
}

// MPEG-1 layer III frames of silence at 128 kbit/s, 44.1 kHz (417 bytes each).
std::string silentMpegFrames(std::size_t count) {
    std::string frame = std::string("\xFF\xFB\x90\x64", 4) + std::string(413, '\0');
    std::string frames;
    for (std::size_t i = 0; i < count; ++i) frames += frame;
    return frames;
}

}  // namespace

std::string nestedAtomsM4a(std::size_t depth) {
    std::string file;
    bigEndian32(file, 20);
    file += "ftypM4A ";
    bigEndian32(file, 0);
    file += "M4A ";
    for (std::size_t level = 0; level < depth; ++level) {
        // An atom's size covers its 8-byte header and the atoms inside it: depth 3 writes 24, 16,
        // 8.
        bigEndian32(file, static_cast<std::uint32_t>(8 * (depth - level)));
        file += level == 0 ? "moov" : level % 2 ? "udta" : "moov";
    }
    return file;
}

std::string nestedChapterMp3(std::size_t depth, const std::string& frameId) {
    return nestedChapterTag(depth, frameId) + silentMpegFrames(8);
}

std::string nestedChapterWav(std::size_t depth) {
    std::string samples(16000, '\0');
    std::string format;
    littleEndian32(format, 16);
    format += std::string("\x01\x00\x01\x00", 4);  // PCM, mono
    littleEndian32(format, 8000);
    littleEndian32(format, 16000);
    format += std::string("\x02\x00\x10\x00", 4);  // 2 bytes a frame, 16 bits
    std::string tag = nestedChapterTag(depth, "CHAP");
    // Evens the chunk's length, as RIFF chunks start at even offsets; the zero counts in the
    // chunk's size but not in the tag's own.
    if (tag.size() % 2) tag += '\0';
    std::string body = "WAVE";
    body += "fmt " + format;
    body += "data";
    littleEndian32(body, static_cast<std::uint32_t>(samples.size()));
    body += samples;
    body += "id3 ";
    littleEndian32(body, static_cast<std::uint32_t>(tag.size()));
    body += tag;
    std::string file = "RIFF";
    // Counts from "WAVE" on, without the 8 bytes of "RIFF" and this field.
    littleEndian32(file, static_cast<std::uint32_t>(body.size()));
    return file + body;
}

// Depth 2 gives "[[]]"; depth 0 gives an empty text, which is not JSON.
std::string deepArrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string deepArraysInside(const std::string& before, std::size_t depth, const std::string& after) {
    return before + deepArrays(depth) + after;
}

std::string manyKeysObject(std::size_t count) {
    std::string text = "{";
    for (std::size_t i = 0; i < count; ++i) {
        if (i) text += ',';
        text += "\"k" + std::to_string(i) + "\":" + std::to_string(i % 10);
    }
    return text + "}";
}

}  // namespace orvina::testing
