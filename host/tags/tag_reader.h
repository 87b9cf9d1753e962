// Reads title, artist, album and one attached picture from an audio file's
// tags. The container is recognised from the file's first bytes, never from
// its name, because a misnamed file would otherwise be parsed as the wrong
// format and give nothing. A field that holds several values gives them
// joined: artists with ", ", titles (title and album) with " / ".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/base/result.h"

namespace orvina {

// What a file says beyond title, artist and album: the numbering, year,
// genre and album artist of its tags and the properties of its audio. A
// number is 0 and a text empty when the file does not say.
struct SongProperties {
    int track = 0;
    int trackTotal = 0;
    int disc = 0;
    int discTotal = 0;
    int year = 0;
    std::string genre;        // UTF-8, trimmed
    std::string albumArtist;  // UTF-8, trimmed
    int durationMs = 0;
    // "MP3", "AAC", "ALAC", "FLAC", "Vorbis", "Opus", "Speex", "PCM", "WavPack", "APE", "DSD"
    std::string codec;
    int bitrate = 0;    // kbit/s
    int sampleRate = 0;  // Hz
    int channels = 0;

    bool operator==(const SongProperties&) const = default;
};

// A file once imported and listed, with what its tags and audio say beyond
// its record: what the import hands on to the song details.
struct ImportedSong {
    std::string id;
    SongProperties song;
    // False when no tag reader could read the file (it died on it): the
    // song's tags are read again at the next start.
    bool tagsRead = true;
    // The file it was imported from. Initialised, so that an ImportedSong
    // made from its id and properties alone is complete.
    std::string sourcePath = {};
};

struct TagInfo {
    std::string title;   // UTF-8, as written in the tag (not trimmed)
    std::string artist;
    std::string album;
    // The front cover when the tag marks one, else the first picture; empty
    // when there is none or when the chosen one is larger than the caller's limit.
    std::string picture;
    SongProperties song;
    // False when the file carries no tag and only its audio was read (the
    // texts are then empty).
    bool tagged = true;
    // What holds the audio, as recognised from the bytes: "FLAC", "Ogg",
    // "MP4", "MPEG", "ADTS", "WAV", "AIFF", "DSF", "APE", "WavPack" or
    // "Matroska"; empty when it was not recognised.
    std::string container;
};

// The import's tag reading. With TagRead::song a recognised file without
// tags whose audio can be read gives its properties with `tagged` false. The tags are parsed in a separate helper process
// (orvina-tag-reader, see tag_worker.h), so that a file that crashes or
// stalls the parser costs that file's tags and nothing else: such a file, like
// one without tags, gives an error, and the import keeps its file-name title.
// `fd` stays open and owned by the caller; it is lent to the helper for the
// one read. Safe to call from several threads; calls take turns.
enum class TagRead { tagsOnly, song };
Result<TagInfo> readTags(int fd, std::size_t maxPictureBytes, TagRead what = TagRead::tagsOnly);

// The parser itself, in this process: what the tests and the fuzzer call directly. Reads from `fd` with
// explicit offsets, so the descriptor's own position does not matter. Gives
// the error "no tags" when the container is not recognised, carries no tag,
// or is damaged beyond reading, and "tags nested too deeply" for a structure
// nested far deeper than any real file's. Hostile data never makes it read
// more than a fixed budget of bytes.
Result<TagInfo> parseTags(int fd, std::size_t maxPictureBytes);

// As parseTags, but a recognised file without tags whose audio can be read
// gives its properties with `tagged` false instead of "no tags". What the
// helper runs for each file.
Result<TagInfo> parseSong(int fd, std::size_t maxPictureBytes);
Result<TagInfo> parseSong(int fd, std::size_t maxPictureBytes, std::uint64_t readBudget);

// The same with a chosen read budget instead of the default one; for tests
// and the fuzzer, which run the parsers out of budget at every point.
Result<TagInfo> parseTags(int fd, std::size_t maxPictureBytes, std::uint64_t readBudget);

}  // namespace orvina
