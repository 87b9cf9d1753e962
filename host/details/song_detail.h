// What Orvina knows of a library song beyond its record in library.json: the
// numbering, year, genre and album artist of its tags, its audio's
// properties, when it was added, and how it has been listened to.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "host/tags/tag_reader.h"

namespace orvina {

struct SongDetail {
    std::string id;
    SongProperties song;
    std::int64_t added = 0;  // ms since the epoch; 0 when unknown
    int plays = 0;
    std::int64_t lastPlayed = 0;  // ms since the epoch; 0 when never
    int skips = 0;
    // Whether the file's tags and audio were read into `song`; a song known
    // only from its statistics is not filled yet.
    bool filled = false;
    // Whether a tag reader looked at the file (and found tags or none). A
    // song filled while no tag reader could be started is read again.
    bool tagsRead = false;
    // The file the song was imported from, as the import opened it; empty
    // for songs imported before Orvina kept it.
    std::string sourcePath = {};

    bool operator==(const SongDetail&) const = default;
};

// The page's form: "id" and each known value under its key ("track",
// "trackTotal", "disc", "discTotal", "year", "genre", "albumArtist",
// "duration" in seconds, "codec", "bitrate" in kbit/s, "sampleRate",
// "channels", "added", "plays", "lastPlayed", "skips"); unknown ones absent.
// The source path is left to SongFile: every page of details would carry a
// path per song for the one song whose details are shown.
nlohmann::json detailJson(const SongDetail& detail);

// "MP3, 320 kbit/s, 44.1 kHz, stereo": the parts the properties know.
std::string formatDescription(const SongProperties& song);

enum class Listen { played, skipped };

}  // namespace orvina
