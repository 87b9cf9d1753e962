/*
 * Turns the page's JSON into an EditRequest, merges that into a song's stored SongEdit, and lays
 * the result over a Track or SongProperties. Nothing here keeps state: readEditRequest checks the
 * input, editedBy gives the new edit, the applyEdit overloads write it out, and undoFields records
 * what the request replaced. Throughout, an absent text leaves the target's value alone, while an
 * empty one clears it.
 */
#include "host/details/song_edits.h"

#include <charconv>

#include "common/base/text.h"

namespace orvina {
namespace {

// Indexed by EditField's value, so the order here must match the enum's; readEditRequest also
// casts an index found here back to an EditField.
constexpr std::array<std::string_view, editFieldCount> keys = {
    "title", "artist", "album", "albumArtist", "track", "disc", "year", "genre",
};
constexpr std::size_t maxEditBytes = 1024;

bool isNumberField(EditField field) {
    return field == EditField::track || field == EditField::disc || field == EditField::year;
}

// "12" as 12, within 1 to 9999; nullopt for anything else.
std::optional<int> positiveNumber(std::string_view text) {
    // Four characters at most keeps the value within 9999, so from_chars cannot overflow an int.
    if (text.empty() || text.size() > 4) return std::nullopt;
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the end check is what refuses
    // "12a" or "3/12"; "0" and "-5" fail on value.
    if (error != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
    return value;
}

// "3" or "3/12" as number and total (total 0 when not given).
std::optional<std::pair<int, int>> numberAndTotal(std::string_view text) {
    auto slash = text.find('/');
    // Without a slash, substr(0, npos) is the whole text. "3/" fails below on its empty total, and
    // "3/12/4" because "12/4" is not a number.
    auto number = positiveNumber(text.substr(0, slash));
    if (!number) return std::nullopt;
    if (slash == std::string_view::npos) return std::pair{*number, 0};
    auto total = positiveNumber(text.substr(slash + 1));
    if (!total) return std::nullopt;
    return std::pair{*number, *total};
}

// Gives the text to store for one field. A JSON integer is accepted for track, disc and year, so 7
// becomes "7"; empty text passes for every field but the title and skips the number check.
Result<std::string> checkedText(EditField field, const nlohmann::json& value) {
    const std::string key(editFieldKey(field));
    std::string text;
    if (value.is_string()) {
        text = trimSpace(value.get_ref<const std::string&>());
    } else if (value.is_number_integer() && isNumberField(field)) {
        text = std::to_string(value.get<std::int64_t>());
    } else {
        return makeError("edit songs: " + key + " must be text");
    }
    if (text.size() > maxEditBytes) return makeError("edit songs: " + key + " is too long");
    text = validUtf8(text);
    if (field == EditField::title && text.empty()) return makeError("edit songs: a title cannot be empty");
    if (!text.empty()) {
        bool fits = field == EditField::year ? positiveNumber(text).has_value()
                    : isNumberField(field)   ? numberAndTotal(text).has_value()
                                             : true;
        if (!fits)
            return makeError("edit songs: " + key +
                             (field == EditField::year ? " must be a year" : " must be a number, or a number/total"));
    }
    return text;
}

}  // namespace

std::string_view editFieldKey(EditField field) { return keys[static_cast<std::size_t>(field)]; }

bool SongEdit::empty() const {
    for (const auto& field : fields)
        if (field) return false;
    return true;
}

bool EditRequest::empty() const {
    for (const auto& field : fields)
        if (field) return false;
    return true;
}

// applyEdit writes to a Track only where the edit holds a text, so dropping one of these three
// would leave the old edited text in the record. Setting "" is not a drop.
bool EditRequest::dropsRecordText() const {
    for (EditField field : {EditField::title, EditField::artist, EditField::album}) {
        const auto& named = fields[static_cast<std::size_t>(field)];
        if (named && !*named) return true;
    }
    return false;
}

Result<EditRequest> readEditRequest(const nlohmann::json& fields) {
    if (!fields.is_object()) return makeError("edit songs: the fields must be an object");
    EditRequest request;
    for (const auto& [key, value] : fields.items()) {
        std::size_t index = 0;
        while (index < editFieldCount && keys[index] != key) ++index;
        // Validated after the cut, since 64 bytes can end in the middle of a character.
        if (index == editFieldCount) return makeError("edit songs: unknown field " + validUtf8(key.substr(0, 64)));
        if (value.is_null()) {
            // An engaged outer optional around an empty inner one: assigning nullopt would instead
            // mean that the field was not named.
            request.fields[index] = std::optional<std::string>{};
            continue;
        }
        auto text = checkedText(static_cast<EditField>(index), value);
        if (!text.ok()) return text.error();
        request.fields[index] = std::optional<std::string>{std::move(text.value())};
    }
    return request;
}

SongEdit editedBy(SongEdit edit, const EditRequest& request) {
    // Copies the inner optional, so a null in the request erases the stored edit, and fields not
    // named keep theirs.
    for (std::size_t index = 0; index < editFieldCount; ++index)
        if (request.fields[index]) edit.fields[index] = *request.fields[index];
    return edit;
}

void applyEdit(const SongEdit& edit, Track& track) {
    if (edit[EditField::title]) track.Title = *edit[EditField::title];
    if (edit[EditField::artist]) track.Artist = *edit[EditField::artist];
    if (edit[EditField::album]) track.Album = *edit[EditField::album];
}

void applyEdit(const SongEdit& edit, SongProperties& song) {
    if (edit[EditField::albumArtist]) song.albumArtist = *edit[EditField::albumArtist];
    if (edit[EditField::genre]) song.genre = *edit[EditField::genre];
    if (const auto& year = edit[EditField::year]) song.year = positiveNumber(*year).value_or(0);
    // Number and total are replaced together: "3" over a file's 5/12 gives 3 with total 0, and ""
    // gives 0 and 0.
    auto numbered = [](const std::optional<std::string>& text, int& number, int& total) {
        if (!text) return;
        auto read = numberAndTotal(*text).value_or(std::pair{0, 0});
        number = read.first;
        total = read.second;
    };
    numbered(edit[EditField::track], song.track, song.trackTotal);
    numbered(edit[EditField::disc], song.disc, song.discTotal);
}

// Needs the edit as it was before editedBy. The result has the form readEditRequest takes: if
// track held "3/12" and the request dropped it, this gives {"track": "3/12"}.
nlohmann::json undoFields(const SongEdit& before, const EditRequest& request) {
    nlohmann::json fields = nlohmann::json::object();
    for (std::size_t index = 0; index < editFieldCount; ++index) {
        if (!request.fields[index]) continue;
        const auto& held = before.fields[index];
        fields[std::string(keys[index])] = held ? nlohmann::json(*held) : nlohmann::json(nullptr);
    }
    return fields;
}

}  // namespace orvina
