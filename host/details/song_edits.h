// The listener's own edits of a song's details: the library's data, never
// written into the audio file (whose bytes, and so the song's id, stay as
// they were). Each field is either edited (a text, which may be empty) or
// left to what the file says. Edits are kept in details.sqlite beside the
// details read from the files, and laid over them wherever a song's details
// or its record in library.json are made from the file, so that they outlast
// a re-read of the file until the listener drops them.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/base/result.h"
#include "host/library/track.h"
#include "host/tags/tag_reader.h"

namespace orvina {

// The fields a listener can edit, in the form's order.
enum class EditField { title, artist, album, albumArtist, track, disc, year, genre };
inline constexpr std::size_t editFieldCount = 8;
// "title", "artist", "album", "albumArtist", "track", "disc", "year", "genre".
std::string_view editFieldKey(EditField field);

// A song's edits: one text per field, or nothing where the file decides.
// Track and disc read "3" or "3/12", the year "1999"; "" clears the value.
struct SongEdit {
    std::array<std::optional<std::string>, editFieldCount> fields;

    std::optional<std::string>& operator[](EditField field) { return fields[static_cast<std::size_t>(field)]; }
    const std::optional<std::string>& operator[](EditField field) const {
        return fields[static_cast<std::size_t>(field)];
    }
    bool empty() const;
    bool operator==(const SongEdit&) const = default;
};

// What the page asked for in EditSongs: for each field it named, a text to
// set, or null to drop the edit (the file's value comes back).
struct EditRequest {
    // Outer: whether the field was named; inner: the text, or nullopt to drop.
    std::array<std::optional<std::optional<std::string>>, editFieldCount> fields;
    bool empty() const;
    // Whether it drops an edit of the title, artist or album, which only the file can give back.
    bool dropsRecordText() const;
};

// Reads {"title": "…", "track": "3/12", "year": null, …}: texts trimmed,
// numbers checked; unknown keys, a title left empty or text past 1,024
// bytes are "edit songs: …" errors.
Result<EditRequest> readEditRequest(const nlohmann::json& fields);

// `edit` with the request applied to it.
SongEdit editedBy(SongEdit edit, const EditRequest& request);

// The edit's values over a record or over what the file says.
void applyEdit(const SongEdit& edit, Track& track);
void applyEdit(const SongEdit& edit, SongProperties& song);

// For the page's Undo: the fields the request named, each with the edit
// they held before it (a text, or null where the file decided).
nlohmann::json undoFields(const SongEdit& before, const EditRequest& request);

}  // namespace orvina
