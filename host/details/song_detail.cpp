/*
 * Turns a song's details into the JSON object the page receives and its audio properties into a
 * short line of text. Both leave out values that are zero or empty, which stand for unknown,
 * except that the play and skip counts are written even at 0.
 */
#include "host/details/song_detail.h"

#include <cstdio>

namespace orvina {

nlohmann::json detailJson(const SongDetail& detail) {
    nlohmann::json out = nlohmann::json::object();
    out["id"] = detail.id;
    const SongProperties& song = detail.song;
    // Negative values are dropped like zeros, so the page sees a positive number or no key at all.
    auto number = [&](const char* key, std::int64_t value) {
        if (value > 0) out[key] = value;
    };
    auto text = [&](const char* key, const std::string& value) {
        if (!value.empty()) out[key] = value;
    };
    number("track", song.track);
    number("trackTotal", song.trackTotal);
    number("disc", song.disc);
    number("discTotal", song.discTotal);
    number("year", song.year);
    text("genre", song.genre);
    text("albumArtist", song.albumArtist);
    // Stored in milliseconds, given in seconds: 215500 becomes 215.5.
    if (song.durationMs > 0) out["duration"] = song.durationMs / 1000.0;
    text("codec", song.codec);
    number("bitrate", song.bitrate);
    number("sampleRate", song.sampleRate);
    number("channels", song.channels);
    number("added", detail.added);
    // Statistics are known as soon as the song is: never played is 0.
    out["plays"] = detail.plays;
    number("lastPlayed", detail.lastPlayed);
    out["skips"] = detail.skips;
    return out;
}

std::string formatDescription(const SongProperties& song) {
    std::string description = song.codec;
    // The comma goes in only after existing text, so an unknown codec leaves no leading ", ".
    auto add = [&](const std::string& part) {
        if (part.empty()) return;
        if (!description.empty()) description += ", ";
        description += part;
    };
    if (song.bitrate > 0) add(std::to_string(song.bitrate) + " kbit/s");
    if (song.sampleRate > 0) {
        char rate[32];
        // Whole kilohertz are written without a decimal: 48000 gives "48 kHz", 44100 gives "44.1
        // kHz".
        if (song.sampleRate % 1000 == 0)
            std::snprintf(rate, sizeof rate, "%d kHz", song.sampleRate / 1000);
        else
            std::snprintf(rate, sizeof rate, "%.1f kHz", song.sampleRate / 1000.0);
        add(rate);
    }
    if (song.channels == 1) add("mono");
    else if (song.channels == 2) add("stereo");
    else if (song.channels > 2) add(std::to_string(song.channels) + " channels");
    return description;
}

}  // namespace orvina
